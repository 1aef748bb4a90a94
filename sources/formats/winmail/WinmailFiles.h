#pragma once

// What the winmail module and the mail reader agree on. Outlook packs a mail's attachments into
// one winmail.dat part; the module lists the files inside. It is a module of its own, loaded on
// the first winmail.dat met, because the library that reads the packing brings some thirty
// libraries of its own (widgets among them) that every start of the program would otherwise
// load, for a part few mails have.

#include <QByteArray>
#include <QString>
#include <vector>

namespace tw::pimdir {

// A file packed in a winmail.dat: its bytes are `size` long at `offset` in the part's decoded
// content.
struct PackedFile {
    QString name;
    qint64 offset = 0;
    qint64 size = 0;
};

// The module's one function: the files packed in `data`, false when it is no winmail.dat the
// reader can read. Files whose bytes lie outside `data` are left out.
using WinmailFilesFunction = bool (*)(const QByteArray* data, std::vector<PackedFile>* files);
inline constexpr char kWinmailFilesSymbol[] = "tidewell_winmail_files";
// The module's file name, in its folder beside the program's (WinmailModulePath).
inline constexpr char kWinmailModuleName[] = "winmail.so";

}  // namespace tw::pimdir
