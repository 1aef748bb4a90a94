#include "sources/formats/mail/MailReader.h"

namespace tw::pimdir {

using outlook::Prop;

std::unique_ptr<outlook::Item> ReadMessageNote(const PreparedMail& mail, const ItemSource& source)
{
    const std::unique_ptr<outlook::Item> message = ParseMail(mail, source);
    auto item = std::make_unique<FileItem>(QStringLiteral("NoteItem"), source);
    item->Set(Prop::Subject, message->Text(Prop::Subject));
    // An empty note is written with a body of blanks, as a message needs one.
    QString body = message->Text(Prop::Body);
    while (!body.isEmpty() && body.back().isSpace())
        body.chop(1);
    item->Set(Prop::Body, body);
    item->Set(Prop::Categories, QString());
    item->Set(Prop::CreationTime, message->Date(Prop::CreationTime));
    item->Set(Prop::LastModificationTime, DateOrNoDate(source.modified));
    return item;
}

}  // namespace tw::pimdir
