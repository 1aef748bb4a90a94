#include "outlook/modOutlook.h"

namespace tw {

namespace {

// The message of a failed link, titled as the link's own boxes are.
void ShowLinkError(Ui& ui, const QString& description)
{
    ui.MsgBox(description, MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Init Outlook"));
}

// The stores the link went on without, each with why, in one warning.
void WarnOfLeftOut(ProgramState& state, Ui& ui, const QStringList& leftOut)
{
    QStringList lines;
    for (const QString& why : leftOut)
        lines << QStringLiteral("Left out of the link: ") + why;
    const QString text = lines.join(QLatin1Char('\n'));
    if (text == state.LeftOutShown)
        return;
    state.LeftOutShown = text;
    if (!text.isEmpty())
        ui.MsgBox(text, MsgButtons::OK, MsgIcon::Exclamation, QStringLiteral("Init Outlook"));
}

}  // namespace

bool LinkOutlook(ProgramState& state, StatusSink& status, Ui& ui, const ApplicationFactory& factory)
{
    state.TotalFolders = 0;
    state.TotalItems = 0;
    state.OutlookApp.reset();
    state.NoStore = false;
    status.ShowStatus(QStringLiteral("Linking with MS Outlook..."), 10);
    try {
        if (factory)
            state.OutlookApp = factory();
    } catch (const outlook::NoStoreError& e) {
        // Start-up links more than once; where to add a store is said once.
        state.OutlookApp.reset();
        state.NoStore = true;
        if (!state.NoStoreShown)
            ShowLinkError(ui, e.Description());
        state.NoStoreShown = true;
        return false;
    } catch (const std::exception& e) {
        // Also a source that fails below the object model (a file system error, no memory).
        state.OutlookApp.reset();
        ShowLinkError(ui, ErrorDescription(e));
        return false;
    }
    if (!state.OutlookApp)
        return false;
    status.ShowStatus(QStringLiteral("Linked with MS Outlook."), 25);
    WarnOfLeftOut(state, ui, state.OutlookApp->LeftOut());
    return true;
}

// Releasing only drops our reference; the source itself is never told to quit, and dropping a
// reference cannot fail, so there is nothing to report.
bool UnlinkOutlook(ProgramState& state, Ui&)
{
    state.OutlookApp.reset();
    return true;
}

std::unique_ptr<outlook::Folder> GetFolderByPath(const ProgramState& state, Ui& ui, QString path)
{
    if (path.isEmpty() || !state.OutlookApp)
        return nullptr;
    try {
        std::unique_ptr<outlook::Folders> folders = state.OutlookApp->SessionFolders();
        if (!folders)
            return nullptr;
        if (path.startsWith(u'\\'))
            path.remove(0, 1);
        std::unique_ptr<outlook::Folder> folder;
        while (!path.isEmpty()) {
            const int cut = path.indexOf(u'\\');
            QString segment;
            if (cut < 0) {
                segment = path;
                path.clear();
            } else {
                segment = path.left(cut);
                path = path.mid(cut + 1);
            }
            // Two backslashes in a row name no folder.
            if (segment.isEmpty())
                return nullptr;
            folder = folders->Item(segment);
            if (!folder)
                return nullptr;
            folders = folder->GetFolders();
            if (!folders)
                return nullptr;
        }
        return folder;
    } catch (const outlook::Error& e) {
        ui.MsgBox(e.Description(), MsgButtons::OK, MsgIcon::None);
        return nullptr;
    }
}

}  // namespace tw
