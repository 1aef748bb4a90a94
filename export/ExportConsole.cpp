#include "export/ExportConsole.h"

#include <algorithm>

namespace tw {

namespace {

// Back to the line's start and erase it, so that a shorter line leaves nothing of a longer one.
const QString kRewrite = QStringLiteral("\r\x1b[K");

}  // namespace

QString ProgressLine(const QString& folder, int64_t done, int64_t total)
{
    QString line = QStringLiteral("Exporting ") + folder + QStringLiteral(": ") + QString::number(done) +
                   QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" items");
    if (total > 0)
        line += QStringLiteral(" (") + QString::number(std::min<int64_t>(done * 100 / total, 100)) +
                QStringLiteral("%)");
    return line;
}

ExportConsole::ExportConsole(QIODevice& out, bool terminal, const Clock& clock)
    : out_(out), terminal_(terminal), clock_(clock)
{
}

void ExportConsole::Evaluating(const QString& folder)
{
    if (terminal_ && Due())
        Show(QStringLiteral("Evaluating ") + folder + QStringLiteral("..."));
}

void ExportConsole::Exporting(const QString& folder, int64_t done, int64_t total)
{
    if (terminal_ && Due())
        Show(ProgressLine(folder, done, total));
}

void ExportConsole::Finish(const ExportSummary& summary)
{
    if (lineShown_)
        Write(kRewrite);
    lineShown_ = false;
    shownAt_.reset();
    for (const ExportWarning& warning : summary.warnings)
        Write(QStringLiteral("tidewell: warning: ") + warning.Text() + QLatin1Char('\n'));
    Write(SummaryLine(summary) + QLatin1Char('\n'));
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
