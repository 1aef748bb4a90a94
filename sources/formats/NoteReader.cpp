/*
 * Turns a note file's bytes into a NoteItem, decoding the text once and taking both subject and
 * body from that one string.
 */
#include "sources/formats/NoteReader.h"

#include "sources/formats/Guards.h"

#include <QRegularExpression>

namespace tw::pimdir {

using outlook::Prop;

namespace {

QString SubjectOf(const QString& body, bool markdown)
{
    // With no newline, indexOf gives -1 and left(-1) keeps the whole text; a blank first line
    // gives an empty subject.
    QString first = body.left(body.indexOf(QLatin1Char('\n'))).trimmed();
    // "# Title" in Markdown is the title.
    if (markdown) {
        static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+"));
        first.remove(heading);
    }
    return first;
}

}  // namespace

std::unique_ptr<outlook::Item> ReadNote(const QByteArray& data, const ItemSource& source)
{
    const QString body = DecodeUtf8OrAnsi(NormaliseLineEnds(data));
    auto item = std::make_unique<FileItem>(QStringLiteral("NoteItem"), source);
    item->Set(Prop::Subject, SubjectOf(body, source.path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)));
    item->Set(Prop::Body, body);
    item->Set(Prop::Categories, QString());
    item->Set(Prop::CreationTime, DateOrNoDate(source.created));
    item->Set(Prop::LastModificationTime, DateOrNoDate(source.modified));
    return item;
}

}  // namespace tw::pimdir
