#pragma once

#include <QString>
#include <optional>

namespace tw {

// The one way any part of the program talks to the user through a dialog. The window code
// supplies the Qt dialogs; tests supply a scripted one that answers from a queue.

enum class MsgIcon { None, Critical, Exclamation, Information, Question };
enum class MsgButtons { OK, OKCancel, YesNo };
enum class MsgAnswer { OK, Cancel, Yes, No };

// The title every box carries when its caller names none.
inline QString AppTitle() { return QStringLiteral("Tidewell"); }

struct SaveFileRequest {
    QString title;
    QString filter;      // "Tidewell (*.twf)|*.twf"
    QString initialDir;  // ends in the separator
    QString fileName;
};

// A folder or an existing file to open.
struct OpenRequest {
    enum class Kind { Folder, File };
    Kind kind = Kind::Folder;
    QString title;
    QString filter;      // files only, in the form of SaveFileRequest's: "Outlook data files (*.pst *.ost)|*.pst;*.ost"
    QString initialDir;
};

struct SaveFileChoice {
    QString fullName;   // the chosen path
    QString fileTitle;  // its last path segment
};

class Ui {
public:
    virtual ~Ui() = default;

    // An empty title means AppTitle().
    virtual MsgAnswer MsgBox(const QString& text, MsgButtons buttons = MsgButtons::OK,
                             MsgIcon icon = MsgIcon::None, const QString& title = {}) = 0;

    // A message with more to it than fits in its text (every warning of an export): the details
    // are there for the user to unfold. A Ui that cannot unfold shows the text alone.
    virtual MsgAnswer MsgBoxWithDetails(const QString& text, const QString& details, MsgButtons buttons = MsgButtons::OK,
                                        MsgIcon icon = MsgIcon::None, const QString& title = {})
    {
        static_cast<void>(details);
        return MsgBox(text, buttons, icon, title);
    }

    // The typed text; the empty text when the user cancels.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText = {}) = 0;

    // A password, typed without being shown; nothing when the user cancels. A Ui that cannot
    // ask gives nothing.
    virtual std::optional<QString> PasswordBox(const QString& prompt, const QString& title)
    {
        static_cast<void>(prompt);
        static_cast<void>(title);
        return std::nullopt;
    }
    // Nothing when the user cancels.
    virtual std::optional<SaveFileChoice> SaveFileDialog(const SaveFileRequest& request) = 0;

    // The chosen folder or file; nothing when the user cancels. A Ui that cannot ask chooses
    // nothing.
    virtual std::optional<QString> OpenDialog(const OpenRequest& request)
    {
        static_cast<void>(request);
        return std::nullopt;
    }

    // Lets the window system handle every pending event once (input, painting, timers).
    virtual void DoEvents() = 0;
};

}  // namespace tw
