#pragma once

// The attachments of a parsed mail, as the mail reader finds them: its parts marked or typed as
// attachments, named as mail programs name them, and the files inside a winmail.dat part.

#include "outlook/Outlook.h"

#include <KMime/Message>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

namespace tw::pimdir {

using MessagePtr = std::shared_ptr<KMime::Message>;

// The lock every use of a parsed message holds, its parsing and its end included.
std::recursive_mutex& KMimeLock();

bool HasEightBitBytes(const QByteArray& text);
bool IsAttachedPart(KMime::Content* part);
// A mail that is one attachment and nothing else.
bool IsSingleAttachment(KMime::Message& msg);

// One attachment as the user sees it: a part of the mail, or a file packed inside a winmail.dat
// part (its bytes at `offset`, `size` long, in the part's decoded content).
struct AttachmentPart {
    KMime::Content* content = nullptr;
    QString name;
    qint64 offset = -1;
    qint64 size = 0;
};

// The mail's attachments: the mail itself when it is one, else its attached parts, with the files
// of a winmail.dat in its place; a winmail.dat that could not be unpacked is told in `notes`. The
// caller holds the lock.
std::vector<AttachmentPart> AttachmentParts(KMime::Message& msg, QStringList& notes);

// The attachments of `parts`, which keep `msg` alive; `path` names the mail in errors.
std::unique_ptr<outlook::Attachments> MailAttachmentsOf(MessagePtr msg, std::vector<AttachmentPart> parts,
                                                        QString path);

}  // namespace tw::pimdir
