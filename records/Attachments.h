#pragma once

// The mail's attachments: the list in its record and the files saved beside the export file,
// named export base, "_", stem, "_", mail identifier, tail (Daily_report_0123456789ABCDE.final.doc
// for report.final.doc in Daily.twf).
//
// The attachment's name comes from the mail, so it is made safe before it becomes part of a
// path: only its last segment after "/" or "\" is kept, control and bidirectional-override
// characters are dropped, and a name left empty, "." or ".." becomes kSafeStem. Whatever already
// stands at the path (a file of an earlier run, or a link) counts as existing and is left alone,
// but for a file of another size than the attachment tells, which a run over a damaged store
// left: it is replaced. A new file is linked into place without following or replacing
// anything, so nothing is written outside the export folder or through a link. The list keeps
// the names as the mail gives them.

#include "outlook/Outlook.h"
#include "records/RecordFrame.h"

#include <QString>
#include <QStringList>

namespace tw {

// The stem of an attachment whose name leaves nothing usable.
inline constexpr char kSafeStem[] = "attachment";

// The size limit in bytes from the text of cmbAttSize: the number at its start, rounded half to
// even, times 1024; 0 when the text does not begin with a number.
qint64 AttachmentSizeLimit(const QString& attSize);

// The last 15 characters of an EntryID; the whole EntryID when it is shorter.
QString MailIdentifier(const QString& entryId);

// The export path without its extension: everything before its last ".".
QString ExportBase(const QString& exportPath);

// The attachment's name as it may stand in a file name (see above).
QString SafeAttachmentName(const QString& fileName);

// export base + "_" + stem + "_" + identifier + tail, the stem and tail split at the first "."
// of the safe name. The identifier loses separators and control characters too. A name too
// long for the 255 bytes of a file name is cut at a character: the identifier and the last
// extension stay, what stands between stem and extension goes first, then the end of the
// stem. Throws WriteError when the export file's name and the identifier alone leave no room.
QString AttachmentFilePath(const QString& exportBase, const QString& fileName, const QString& mailId);

// Saved: a file was placed, where nothing stood (Added) or over a file of another size.
enum class SaveOutcome { Added, Saved, Existing, Oversize };

// Saves the attachment at the path, whole: it is written into a temporary file in the export
// folder (named after `exportPath`, so that the next export removes one a killed run left) and
// appears at the path only once complete and within the limit. Existing: something stood at the
// path (a file, a link); it is untouched, unless it is a file whose size is not the one the
// attachment tells (Size): that one is replaced (Saved), or removed when the content is over the
// limit (Oversize). Oversize: the content was larger than the limit and
// nothing was placed. Throws outlook::Error or WriteError when the file cannot be written or
// placed; nothing is left behind then either.
SaveOutcome SaveAttachmentFile(outlook::Attachment& attachment, const QString& path, qint64 sizeLimit,
                               const QString& exportPath);

// The name again when no earlier attachment of the same mail took it; else with "-2", "-3", ...
// after its stem, the first that none took ("a.txt", "a-2.txt"). Adds the name given to `taken`.
QString DistinctAttachmentName(const QString& safeName, QStringList& taken);

// Saves one attachment of a mail beside the export file under `fileName` (the name it has within
// the mail), as the "Attachments" field does: counted and noted as placed where it was, a warning
// of the record where it could not be. `name` is the one the mail gives it.
void SaveAttachment(const RecordContext& context, outlook::Attachment& attachment, const QString& fileName,
                    const QString& mailId, const QString& name);

// The mail record's "Attachments" field: with the option on, the names of the attachments
// joined by "; " (an attachment whose FileName fails or is empty is skipped), each saved as a
// file unless one exists, under a name of its own within the mail (two attachments named "."
// and "..", or twice "scan.pdf", are both saved); the empty text with the option off. An
// attachment that cannot be saved is told as a warning and the mail is written all the same.
QString AttachmentList(RecordSession& session, outlook::Item& item);

}  // namespace tw
