/*
 * Finds where each file packed in a winmail.dat lies and hands back name, offset and size, never
 * the contents.
 */
#include "sources/formats/winmail/WinmailFiles.h"

#include <KTNEF/KTNEFAttach>
#include <KTNEF/KTNEFMessage>
#include <KTNEF/KTNEFParser>
#include <QBuffer>

extern "C" Q_DECL_EXPORT bool tidewell_winmail_files(const QByteArray* data, std::vector<tw::pimdir::PackedFile>* files)
{
    // The parser reads from a device; the buffer reads a copy sharing the same bytes.
    QByteArray bytes = *data;
    QBuffer device(&bytes);
    if (!device.open(QIODevice::ReadOnly))
        return false;
    KTnef::KTNEFParser parser;
    if (!parser.openDevice(&device) || parser.message() == nullptr)
        return false;
    const auto attached = parser.message()->attachmentList();
    for (const KTnef::KTNEFAttach* file : attached) {
        // The sum is taken in 64 bits so it cannot wrap. Of 100 bytes, offset 90 with size 10 is
        // kept, size 11 skipped.
        if (file->offset() < 0 || file->size() < 0 || qint64(file->offset()) + file->size() > bytes.size())
            continue;
        // The first name that is not empty wins; all three may be empty.
        QString name = file->fileName();
        if (name.isEmpty())
            name = file->displayName();
        if (name.isEmpty())
            name = file->name();
        files->push_back({name, file->offset(), file->size()});
    }
    return true;
}
