#include "export/ExportConsole.h"

#include "common/LineText.h"

#include <algorithm>
#include <cwchar>
#include <sys/ioctl.h>

namespace tw {

namespace {

// Back to the line's start and erase it, so that a shorter line leaves nothing of a longer one.
const QString kRewrite = QStringLiteral("\r\x1b[K");
const QString kCut = QStringLiteral("...");

// The columns a character takes on the terminal: two for a wide one, none for a combining mark;
// one where the locale cannot say.
int CharColumns(char32_t c)
{
    const int columns = ::wcwidth(static_cast<wchar_t>(c));
    return columns < 0 ? 1 : columns;
}

// The text's first characters that take at most `columns` columns, and whether that is all of it.
QString FirstColumns(const QString& text, int columns, bool& whole)
{
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        used += CharColumns(c);
        if (used > columns) {
            whole = false;
            return text.left(i);
        }
        i += pair ? 2 : 1;
    }
    whole = true;
    return text;
}

// before + name + after in fewer than `columns` columns (none: no limit): the name is cut first,
// then the whole line. The name is shown escaped.
QString FittedLine(const QString& before, const QString& name, const QString& after, int columns)
{
    const QString shown = LineText(name);
    if (columns <= 0)
        return before + shown + after;
    const int room = columns - 1;  // the last column stays free: a line that fills it wraps
    bool whole = false;
    FirstColumns(before + shown + after, room, whole);
    if (whole)
        return before + shown + after;
    const int fixed = static_cast<int>(before.size() + after.size() + kCut.size());  // ASCII
    if (fixed <= room)
        return before + FirstColumns(shown, room - fixed, whole) + kCut + after;
    return FirstColumns(before + kCut + after, room, whole);
}

}  // namespace

QString ProgressLine(const QString& folder, int64_t done, int64_t total, int columns)
{
    QString counts = QStringLiteral(": ") + QString::number(done) + QStringLiteral(" of ") + QString::number(total)
                     + QStringLiteral(" items");
    if (total > 0)
        counts +=
            QStringLiteral(" (") + QString::number(std::min<int64_t>(done * 100 / total, 100)) + QStringLiteral("%)");
    return FittedLine(QStringLiteral("Exporting "), folder, counts, columns);
}

int TerminalColumns(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

ExportConsole::ExportConsole(QIODevice& out, bool terminal, const Clock& clock, Columns columns)
    : out_(out), terminal_(terminal), clock_(clock), columns_(std::move(columns))
{
}

void ExportConsole::Evaluating(const QString& folder)
{
    if (terminal_ && Due())
        Show(FittedLine(QStringLiteral("Evaluating "), folder, QStringLiteral("..."), columns_ ? columns_() : 0));
}

void ExportConsole::Exporting(const QString& folder, int64_t done, int64_t total)
{
    if (terminal_ && Due())
        Show(ProgressLine(folder, done, total, columns_ ? columns_() : 0));
}

void ExportConsole::Finish(const ExportSummary& summary)
{
    if (lineShown_)
        Write(kRewrite);
    lineShown_ = false;
    shownAt_.reset();
    for (const QString& note : summary.notes)
        Write(QStringLiteral("tidewell: note: ") + note + QLatin1Char('\n'));
    for (const ExportWarning& warning : summary.warnings)
        Write(QStringLiteral("tidewell: warning: ") + LineText(warning.Text()) + QLatin1Char('\n'));
    Write(LineText(SummaryLine(summary)) + QLatin1Char('\n'));
}

// The first line at once, then one per interval. A clock set back starts the interval anew.
bool ExportConsole::Due()
{
    const QDateTime now = clock_.Now();
    if (shownAt_) {
        const qint64 since = shownAt_->msecsTo(now);
        if (since >= 0 && since < kIntervalMs)
            return false;
    }
    shownAt_ = now;
    return true;
}

void ExportConsole::Show(const QString& line)
{
    Write(kRewrite + line);
    lineShown_ = true;
}

void ExportConsole::Write(const QString& text)
{
    out_.write(text.toLocal8Bit());
}

}  // namespace tw
