#include "records/Attachments.h"

#include "common/Numbers.h"
#include "format/WholeFile.h"

#include <QFile>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace tw {

namespace {

// A file name may hold this many bytes (NAME_MAX of the usual file systems).
constexpr qsizetype kMaxFileNameBytes = 255;
// Kept whole when a long name is shortened, where it fits.
constexpr qsizetype kMaxExtensionBytes = 32;

// Characters that must not reach a file name: control characters, and the marks that make a
// name read differently from what it is (bidirectional overrides, isolates, LRM and RLM).
bool Unwanted(QChar c)
{
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x200E || u == 0x200F
           || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString WithoutUnwanted(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text)
        if (!Unwanted(c))
            kept += c;
    return kept;
}

// The identifier is the source's, not the user's; it may not carry a separator into the path.
QString SafeIdentifier(const QString& mailId)
{
    QString id = WithoutUnwanted(mailId);
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    id.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return id;
}

// The bytes a text takes in a file name.
qsizetype NameBytes(const QString& text)
{
    return QFile::encodeName(text).size();
}

// The text cut after its last whole character (a grapheme cluster: a letter with its accents,
// a surrogate pair) that keeps it within the bytes.
QString CutToBytes(const QString& text, qsizetype bytes)
{
    if (NameBytes(text) <= bytes)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype used = 0;
    qsizetype kept = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        used += NameBytes(text.mid(kept, next - kept));
        if (used > bytes)
            break;
        kept = next;
    }
    return text.left(kept);
}

// Shortens stem and tail (".middle.ext") to fit the bytes together: what stands between the
// stem and the last extension goes first, then the stem, then the extension itself. A last
// "extension" of more than kMaxExtensionBytes is no extension and is cut like the middle.
void FitNameParts(QString& stem, QString& tail, qsizetype bytes)
{
    if (NameBytes(stem) + NameBytes(tail) <= bytes)
        return;
    const qsizetype lastDot = tail.lastIndexOf(QLatin1Char('.'));
    QString extension = lastDot < 0 ? QString() : tail.mid(lastDot);
    if (NameBytes(extension) > kMaxExtensionBytes)
        extension.clear();
    QString middle = tail.left(tail.size() - extension.size());
    const qsizetype room = std::max<qsizetype>(0, bytes - NameBytes(extension));
    middle = CutToBytes(middle, std::max<qsizetype>(0, room - NameBytes(stem)));
    stem = CutToBytes(stem, room - NameBytes(middle));
    tail = CutToBytes(middle + extension, bytes - NameBytes(stem));
}

// The FileName of an attachment; a failing read counts as no name (the attachment is skipped).
QString GuardedFileName(outlook::Attachment* attachment)
{
    if (!attachment)
        return {};
    try {
        return attachment->FileName();
    } catch (const std::exception&) {
        return {};
    }
}

// True when the attachment knows its size and it is not `size`. Throws when the attachment
// cannot give its content.
bool OtherSize(outlook::Attachment& attachment, qint64 size)
{
    const std::optional<qint64> known = attachment.Size();
    return known && *known != size;
}

// The size the attachment tells, as SaveAttachmentFile tests a file left at its path with it;
// -1 where it tells none.
qint64 TellsSize(outlook::Attachment& attachment)
{
    try {
        return attachment.Size().value_or(-1);
    } catch (const std::exception&) {
        return -1;
    }
}

// Where the record's files are kept: a file not placed leaves none.
void NotePlaced(const AttachmentOptions& options, const std::optional<PlacedFile>& file)
{
    if (!options.placed || !*options.placed)
        return;
    if (file)
        (*options.placed)->push_back(*file);
    else
        options.placed->reset();
}

}  // namespace

qint64 AttachmentSizeLimit(const QString& attSize)
{
    const double bytes = RoundHalfEven(Val(attSize)) * 1024.0;
    if (std::isnan(bytes))
        return 0;
    constexpr double kMax = 9.0e18;  // inside qint64, so the conversion is defined
    return static_cast<qint64>(std::clamp(bytes, -kMax, kMax));
}

QString MailIdentifier(const QString& entryId)
{
    return entryId.right(15);
}

QString ExportBase(const QString& exportPath)
{
    const qsizetype dot = exportPath.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : exportPath.left(dot);
}

QString SafeAttachmentName(const QString& fileName)
{
    const qsizetype cut = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const QString name = WithoutUnwanted(fileName.mid(cut + 1));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QLatin1String(kSafeStem);
    return name;
}

QString AttachmentFilePath(const QString& exportBase, const QString& fileName, const QString& mailId)
{
    const QString name = SafeAttachmentName(fileName);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    QString stem = dot < 0 ? name : name.left(dot);
    QString tail = dot < 0 ? QString() : name.mid(dot);
    const QString id = SafeIdentifier(mailId);
    const QString baseName = exportBase.mid(exportBase.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype fixed = NameBytes(baseName + QLatin1Char('_') + QLatin1Char('_') + id);
    if (fixed >= kMaxFileNameBytes)
        throw WriteError(QStringLiteral("The attachment %1 cannot be saved beside the export file: with the export "
                                        "file's name and the mail's identifier its name would be longer than a "
                                        "file name may be.")
                             .arg(name));
    FitNameParts(stem, tail, kMaxFileNameBytes - fixed);
    return exportBase + QLatin1Char('_') + stem + QLatin1Char('_') + id + tail;
}

SaveOutcome SaveAttachmentFile(outlook::Attachment& attachment, const QString& path, qint64 sizeLimit,
                               const QString& exportPath)
{
    // Whatever stands at the path (a file of an earlier run, a link) counts as saved, unless it is
    // a file of another size than the attachment's: what a run over a damaged store left.
    struct stat facts {};
    const bool stale = ::lstat(QFile::encodeName(path).constData(), &facts) == 0;
    if (stale && !(S_ISREG(facts.st_mode) && OtherSize(attachment, facts.st_size)))
        return SaveOutcome::Existing;

    // Written whole before it appears, so that a run killed in the middle leaves no part of a
    // file that later runs would take for saved.
    WholeFile::Options options;
    options.placement = stale ? WholeFile::Placement::Replace : WholeFile::Placement::KeepExisting;
    options.temporaryNameOf = exportPath;
    options.noun = QStringLiteral("attachment file");
    options.sync = false;  // a wait per attachment would make a run of thousands crawl
    WholeFile file(path, options);
    if (!file.open(QIODevice::WriteOnly))
        throw WriteError(file.errorString());
    attachment.SaveAsFile(file);  // an exception discards the unfinished file with `file`
    if (file.WrittenSize() > sizeLimit) {
        // As if the right file had been saved and deleted for its size.
        if (stale)
            QFile::remove(path);
        return SaveOutcome::Oversize;  // never placed
    }
    if (!file.commit()) {
        if (file.FoundExisting())
            return SaveOutcome::Existing;
        throw WriteError(file.errorString());
    }
    return stale ? SaveOutcome::Saved : SaveOutcome::Added;
}

QString DistinctAttachmentName(const QString& safeName, QStringList& taken)
{
    QString name = safeName;
    const qsizetype dot = safeName.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? safeName : safeName.left(dot);
    const QString tail = dot < 0 ? QString() : safeName.mid(dot);
    for (int n = 2; taken.contains(name, Qt::CaseSensitive); ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + tail;
    taken << name;
    return name;
}

// One that cannot be saved is a warning of the run, not a failure of the mail: the rest of the
// mail and of the export are still worth having.
void SaveAttachment(const RecordContext& context, outlook::Attachment& attachment, const QString& fileName,
                    const QString& mailId, const QString& name)
{
    const AttachmentOptions& options = context.attachments;
    try {
        const QString path = AttachmentFilePath(ExportBase(options.exportPath), fileName, mailId);
        const SaveOutcome outcome = SaveAttachmentFile(attachment, path, options.sizeLimit, options.exportPath);
        if ((outcome == SaveOutcome::Saved || outcome == SaveOutcome::Added) && options.saved)
            ++*options.saved;
        if (outcome == SaveOutcome::Added && options.added)
            options.added->append(path);
        NotePlaced(options, outcome == SaveOutcome::Oversize
                                ? std::nullopt
                                : std::optional<PlacedFile>({path, TellsSize(attachment)}));
    } catch (const std::exception& error) {
        NotePlaced(options, std::nullopt);
        WarnOfRecord(context, ExportWarning::Kind::AttachmentNotSaved, name + QStringLiteral(": ") + ErrorDescription(error));
    }
}

QString AttachmentList(RecordSession& session, outlook::Item& item)
{
    const AttachmentOptions& options = session.Context().attachments;
    QString list;
    if (!options.save)
        return list;
    const auto attachments = session.Run([&] { return item.GetAttachments(); });
    if (!attachments)
        return list;
    const int32_t count = session.Run([&] { return attachments->Count(); });
    if (count <= 0)
        return list;

    const QString mailId = session.Run([&] { return MailIdentifier(item.Text(outlook::Prop::EntryID)); });
    QStringList taken;
    for (int32_t k = 1; k <= count; ++k) {
        const auto attachment = session.Run([&] { return attachments->Item(k); });
        const QString name = GuardedFileName(attachment.get());
        if (name.isEmpty())
            continue;
        AppendListed(list, name);
        const QString fileName = DistinctAttachmentName(SafeAttachmentName(name), taken);
        if (options.handed)
            options.handed->push_back(TakeHandedAttachment(*attachment, name, fileName, mailId));
        else
            SaveAttachment(session.Context(), *attachment, fileName, mailId, name);
    }
    return list;
}

}  // namespace tw
