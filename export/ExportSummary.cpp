/*
 * Turns the outcome of one export into text for people and an exit status for scripts.
 * ExportReport and FailureReport build the message for a completed or a failed run, WarningDetails
 * the full warning list, and SummaryLine a single line for either outcome. They read a finished
 * ExportSummary and change nothing, so they can be called in any order and repeatedly. The wording
 * of a warning comes from ExportWarning::Text alone, which keeps the message and its details in
 * step.
 */
#include "export/ExportSummary.h"

#include "common/Numbers.h"

#include <QStringList>

namespace tw {

namespace {

// Separates the lines of the two result messages; the warning details are joined with a plain
// newline instead.
const QString kCrLf = QStringLiteral("\r\n");

int64_t Kilobytes(qint64 bytes)
{
    // Half a Kb goes to the even neighbour: 1536 bytes (1.5) give 2, 2560 bytes (2.5) also give 2,
    // and 512 bytes (0.5) give 0.
    return static_cast<int64_t>(RoundHalfEven(static_cast<double>(bytes) / 1024.0));
}

// "1 item", "2 items".
QString Counted(int64_t count, const char* noun)
{
    QString text = QString::number(count) + QLatin1Char(' ') + QLatin1String(noun);
    // Zero takes the plural too ("0 items"). The plural is a bare "s", so a noun passed in must
    // form it that way.
    if (count != 1)
        text += QLatin1Char('s');
    return text;
}

// What the message adds after its own lines: the items the period kept out and those of another
// kind than their folder's, then the count of warnings and the first of them; the rest are left
// to the details.
QStringList DetailLines(const ExportSummary& summary)
{
    QStringList lines;
    if (summary.leftOutByPeriod > 0)
        lines << QStringLiteral("The period filter left out %1: only items from the last %2 are exported.")
                     .arg(Counted(summary.leftOutByPeriod, "item"), Counted(summary.periodDays, "day"));
    if (summary.leftOutByKind > 0)
        lines << QStringLiteral(
                     "Left out %1 of another kind than the folder's (a meeting request among mail, a "
                     "distribution list among contacts): the handheld has no record for them.")
                     .arg(Counted(summary.leftOutByKind, "item"));
    // Added before the test for warnings, so the notes appear even after a run without any.
    lines << summary.notes;
    if (summary.warnings.isEmpty())
        return lines;
    // This counts all the warnings, not just those listed: with 7 it reads "7 warnings:", five
    // lines follow, then "... and 2 more".
    lines << Counted(summary.warnings.size(), "warning") + QLatin1Char(':');
    for (const ExportWarning& warning : summary.warnings.mid(0, kWarningsShown))
        lines << warning.Text();
    if (summary.warnings.size() > kWarningsShown)
        lines << QStringLiteral("... and %1 more (see the details).").arg(summary.warnings.size() - kWarningsShown);
    return lines;
}

// "Item 7 of the folder \\Store\\Inbox", or the folder alone.
QString Place(const ExportWarning& warning)
{
    const QString folder = QStringLiteral("the folder ") + warning.folder;
    // The number is filled in before the folder is appended, so a "%1" in the folder's name is
    // left as it is.
    return warning.item > 0 ? QStringLiteral("Item %1 of ").arg(warning.item) + folder : folder;
}

}  // namespace

QString ExportWarning::Text() const
{
    // Put together piece by piece: a folder or a detail may hold "%1" too.
    switch (kind) {
    // Leaves the switch for the sentence at the end, which also serves as the fallback: a new Kind
    // without a case here would be reported as a folder that no longer exists.
    case Kind::FolderNotFound:
        break;
    case Kind::FolderNotRead:
        return QStringLiteral("The checked folder ") + folder + QStringLiteral(" could not be read and was not exported: ") + detail;
    case Kind::ItemNotRead:
        return Place(*this) + QStringLiteral(" could not be read and was not exported: ") + detail;
    case Kind::ItemReadInPart:
        return Place(*this) + QStringLiteral(" was exported in part: ") + detail;
    case Kind::TextCut:
        return Place(*this) + QStringLiteral(": ") + detail;
    case Kind::AttachmentNotSaved:
        return Place(*this) + QStringLiteral(": an attachment was not saved: ") + detail;
    // The detail has to be a complete sentence, since neither folder nor item is added to it.
    case Kind::SourceNotUpdated:
        return detail;
    // The closing full stop is added here, unlike in the other cases, so the detail should come
    // without one. A count of 1 gives "1 message of ... was left out: ...", a count of 3 "3
    // messages of ... were left out: ...".
    case Kind::MessagesLeftOut:
        return Counted(count, "message") + QStringLiteral(" of ") + folder
               + (count == 1 ? QStringLiteral(" was left out: ") : QStringLiteral(" were left out: ")) + detail
               + QLatin1Char('.');
    }
    return QStringLiteral("The checked folder ") + folder + QStringLiteral(" no longer exists and was not exported.");
}

int ExportSummary::ExitCode() const
{
    // A cancelled run (NotRun) counts as failed as well. Items left out by period or kind, and
    // notes, don't affect the status; only warnings do.
    if (result != ExportResult::Completed)
        return kExitFailed;
    return HasWarnings() ? kExitWithWarnings : kExitClean;
}

QList<ExportWarning> LeftOutWarnings(const QString& folder, const std::vector<outlook::Items::LeftOut>& leftOut)
{
    QList<ExportWarning> warnings;
    // Reasons with a count of zero are dropped, and the rest keep their order. Item 0 marks the
    // warning as one about the whole folder.
    for (const outlook::Items::LeftOut& left : leftOut)
        if (left.count > 0)
            warnings << ExportWarning{ExportWarning::Kind::MessagesLeftOut, folder, 0, left.why, left.count};
    return warnings;
}

QString ExportReport(const QString& chosenName, const ExportSummary& summary)
{
    const int64_t size = Kilobytes(summary.fileBytes);
    const int64_t attachments = Kilobytes(summary.attachmentBytes);
    QStringList lines{QStringLiteral("Export was succesfull!"), QString(), QStringLiteral("File was written to:"),
                      chosenName + QLatin1Char('\''), QString()};
    // Tests the rounded size, so attachments of 512 bytes or less in total are not mentioned and
    // the shorter form is used.
    if (attachments != 0) {
        lines << QStringLiteral("Tidewell filesize: ") + QString::number(size) + QStringLiteral(" Kb.")
              << QStringLiteral("Attachments: ") + QString::number(attachments) + QStringLiteral(" Kb.");
    } else {
        lines << QStringLiteral("It's size: ") + QString::number(size) + QStringLiteral(" Kb.");
    }
    const QStringList details = DetailLines(summary);
    // The blank line goes in only when something follows it, so a plain export's message doesn't
    // end in an empty line.
    if (!details.isEmpty())
        lines << QString() << details;
    return lines.join(kCrLf);
}

QString WarningDetails(const ExportSummary& summary)
{
    QStringList lines;
    // Starts again from the first warning, so those already shown in the message are repeated
    // here.
    for (const ExportWarning& warning : summary.warnings)
        lines << warning.Text();
    return lines.join(QLatin1Char('\n'));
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
        // Checked first, since a kept file matters more to the reader than the path that was not
        // written.
        if (summary.previousFile)
            return line + QStringLiteral("; the previous ") + summary.path + QStringLiteral(" was kept");
        // Without a path the sentence stops early, rather than ending in "to" with nothing after
        // it.
        if (summary.path.isEmpty())
            return line + QStringLiteral("; no file was written");
        return line + QStringLiteral("; no file was written to ") + summary.path;
    }
    // Collected first so that the brackets appear only when something was left out. Semicolons
    // separate the reasons, because commas separate the parts of the whole line: "3 items (2 left
    // out by the period filter of 30 days; 1 of another kind left out)".
    QStringList leftOut;
    if (summary.leftOutByPeriod > 0)
        leftOut << QStringLiteral("%1 left out by the period filter of %2")
                       .arg(summary.leftOutByPeriod)
                       .arg(Counted(summary.periodDays, "day"));
    if (summary.leftOutByKind > 0)
        leftOut << QStringLiteral("%1 of another kind left out").arg(summary.leftOutByKind);
    QString items = Counted(summary.items, "item");
    if (!leftOut.isEmpty())
        items += QStringLiteral(" (") + leftOut.join(QStringLiteral("; ")) + QLatin1Char(')');
    // Put together piece by piece: a path may hold anything, "%1" too.
    const QStringList parts{Counted(summary.folders, "folder"), items,
                            QString::number(Kilobytes(summary.fileBytes)) + QStringLiteral(" Kb"),
                            Counted(summary.attachmentsSaved, "attachment") + QStringLiteral(" saved"),
                            Counted(summary.warnings.size(), "warning")};
    // A run might end with "tidewell: wrote /tmp/a: 2 folders, 3 items, 12 Kb, 0 attachments
    // saved, 1 warning". Parts with a count of zero stay in, so the line keeps the same order and
    // number of parts.
    return QStringLiteral("tidewell: wrote ") + summary.path + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

}  // namespace tw
