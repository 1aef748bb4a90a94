#include "QtUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace tw {

namespace {

QMessageBox::Icon BoxIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QString TitleOrApp(const QString& title)
{
    return title.isEmpty() ? AppTitle() : title;
}

}  // namespace

MsgAnswer QtUi::MsgBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title)
{
    return MsgBoxWithDetails(text, QString(), buttons, icon, title);
}

MsgAnswer QtUi::MsgBoxWithDetails(const QString& text, const QString& details, MsgButtons buttons, MsgIcon icon,
                                  const QString& title)
{
    // activeWindow() is null when no window of the program has the focus; the box then opens
    // without a parent.
    QMessageBox box(BoxIcon(icon), TitleOrApp(title), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setDetailedText(details);  // "Show Details..." only when there are any
    switch (buttons) {
    case MsgButtons::OK:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::OKCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    // exec() returns the value of the button pressed. Cancel has no case of its own: it takes the
    // default branch, and the last line turns it into MsgAnswer::Cancel.
    switch (box.exec()) {
    case QMessageBox::Ok: return MsgAnswer::OK;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    default: break;
    }
    // Closing the box without a button counts as its way out.
    if (buttons == MsgButtons::OK)
        return MsgAnswer::OK;
    return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
}

QString QtUi::InputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), TitleOrApp(title), prompt,
                                               QLineEdit::Normal, defaultText, &ok);
    // Cancelling gives a null string. isEmpty() is true for it as well as for an accepted empty
    // entry, so it does not tell the two apart.
    return ok ? text : QString();
}

std::optional<QString> QtUi::PasswordBox(const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), TitleOrApp(title), prompt,
                                               QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<SaveFileChoice> QtUi::SaveFileDialog(const SaveFileRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), TitleOrApp(request.title), request.initialDir);
    dialog.setObjectName(QStringLiteral("Dia1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The export command asks its own overwrite question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(QtNameFilters(request.filter));
    // A name typed without extension gets the filter's, so that the overwrite question asks about
    // the file that will be written.
    dialog.setDefaultSuffix(FilterSuffix(request.filter));
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // Cancelling and an empty selection end alike, so constFirst() below has an element to return.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    SaveFileChoice choice;
    choice.fullName = dialog.selectedFiles().constFirst();
    // The title keeps its extension: "/data/out.twf" gives "out.twf".
    choice.fileTitle = QFileInfo(choice.fullName).fileName();
    return choice;
}

std::optional<QString> QtUi::OpenDialog(const OpenRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), TitleOrApp(request.title), request.initialDir);
    // A folder request leaves request.filter unread; name filters are set for files alone.
    if (request.kind == OpenRequest::Kind::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(QtNameFilters(request.filter));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void QtUi::DoEvents()
{
    // AllEvents includes the user's input, so slots, even those of the calling window, can run
    // before this returns. Callers must have their state in order first.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString FilterSuffix(const QString& filter)
{
    // "Tidewell (*.twf)|*.twf;*.bak" gives "*.twf;*.bak" by the first cut and "*.twf" by the
    // second. Without a "|" the first cut is empty, and so is the result.
    const QString pattern = filter.section(QLatin1Char('|'), 1, 1).section(QLatin1Char(';'), 0, 0).trimmed();
    // The search for another star starts at index 1, past the leading one. "*.*" and "*.tw?" are
    // turned down because a wildcard cannot be added to a file name.
    if (!pattern.startsWith(QLatin1String("*.")) || pattern.indexOf(QLatin1Char('*'), 1) >= 0
        || pattern.contains(QLatin1Char('?')))
        return {};
    return pattern.mid(2);
}

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return filter.isEmpty() ? QStringList() : QStringList{filter};
    QStringList filters;
    // Steps from pair to pair; a last description without a pattern is dropped. "A|*.a|B" has
    // three parts, so the loop runs once, for i = 0.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        // A description that already shows its patterns in brackets shows them once.
        const int bracket = description.lastIndexOf(QLatin1Char('('));
        // "Tidewell (*.twf)" is cut to "Tidewell" before the patterns are added again below. With
        // the bracket at position 0 nothing would be left, so such a description stays whole.
        if (bracket > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(bracket).trimmed();
        QString patterns = parts.at(i + 1).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "Pictures|*.png;*.jpg" ends up as "Pictures (*.png *.jpg)".
        filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

}  // namespace tw
