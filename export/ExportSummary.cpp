#include "export/ExportSummary.h"

#include "common/Numbers.h"

#include <QStringList>

namespace tw {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

int64_t Kilobytes(qint64 bytes)
{
    return static_cast<int64_t>(RoundHalfEven(static_cast<double>(bytes) / 1024.0));
}

// "1 item", "2 items".
QString Counted(int64_t count, const char* noun)
{
    QString text = QString::number(count) + QLatin1Char(' ') + QLatin1String(noun);
    if (count != 1)
        text += QLatin1Char('s');
    return text;
}

// What the message adds after its own lines: the items the period kept out, then the warnings.
QStringList DetailLines(const ExportSummary& summary)
{
    QStringList lines;
    if (summary.leftOutByPeriod > 0)
        lines << QStringLiteral("The period filter left out %1: only items from the last %2 are exported.")
                     .arg(Counted(summary.leftOutByPeriod, "item"), Counted(summary.periodDays, "day"));
    for (const ExportWarning& warning : summary.warnings)
        lines << warning.Text();
    return lines;
}

}  // namespace

QString ExportWarning::Text() const
{
    switch (kind) {
    case Kind::FolderNotFound:
        break;
    }
    return QStringLiteral("The checked folder %1 no longer exists and was not exported.").arg(folder);
}

QString ExportReport(const QString& chosenName, const ExportSummary& summary)
{
    const int64_t size = Kilobytes(summary.fileBytes);
    const int64_t attachments = Kilobytes(summary.attachmentBytes);
    QStringList lines{QStringLiteral("Export was succesfull!"), QString(), QStringLiteral("File was written to:"),
                      chosenName + QLatin1Char('\''), QString()};
    if (attachments != 0) {
        lines << QStringLiteral("Tidewell filesize: ") + QString::number(size) + QStringLiteral(" Kb.")
              << QStringLiteral("Attachments: ") + QString::number(attachments) + QStringLiteral(" Kb.");
    } else {
        lines << QStringLiteral("It's size: ") + QString::number(size) + QStringLiteral(" Kb.");
    }
    const QStringList details = DetailLines(summary);
    if (!details.isEmpty())
        lines << QString() << details;
    return lines.join(kCrLf);
}

QString FailureReport(const ExportSummary& summary)
{
    QStringList lines{QStringLiteral("Export was NOT succesfull"), QString()};
    if (!summary.ending.isEmpty())
        lines << summary.ending;
    lines << (summary.previousFile ? QStringLiteral("The previous file was kept: ") + summary.path
                                   : QStringLiteral("No file was written."));
    return lines.join(kCrLf);
}

QString SummaryLine(const ExportSummary& summary)
{
    if (summary.result != ExportResult::Completed) {
        QString line = QStringLiteral("tidewell: export failed");
        if (!summary.ending.isEmpty())
            line += QStringLiteral(" (") + summary.ending + QLatin1Char(')');
        if (summary.previousFile)
            return line + QStringLiteral("; the previous ") + summary.path + QStringLiteral(" was kept");
        if (summary.path.isEmpty())
            return line + QStringLiteral("; no file was written");
        return line + QStringLiteral("; no file was written to ") + summary.path;
    }
    QString items = Counted(summary.items, "item");
    if (summary.leftOutByPeriod > 0)
        items += QStringLiteral(" (%1 left out by the period filter of %2)")
                     .arg(summary.leftOutByPeriod)
                     .arg(Counted(summary.periodDays, "day"));
    // Put together piece by piece: a path may hold anything, "%1" too.
    const QStringList parts{Counted(summary.folders, "folder"), items,
                            QString::number(Kilobytes(summary.fileBytes)) + QStringLiteral(" Kb"),
                            Counted(summary.attachmentsSaved, "attachment") + QStringLiteral(" saved"),
                            Counted(summary.warnings.size(), "warning")};
    return QStringLiteral("tidewell: wrote ") + summary.path + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

}  // namespace tw
