#include "records/RecordFrame.h"

namespace tw {

namespace {

// The field's text before its encoding; reading and converting are one step.
QString FieldText(RecordSession& session, outlook::Item& item, const Field& field)
{
    const outlook::Prop prop = field.prop;
    switch (field.encoding) {
    case Encoding::Text:
    case Encoding::CutText:
    case Encoding::Body:
        return session.Run([&] { return item.Text(prop); });
    case Encoding::Date:
        return session.Run([&] { return DateTextValue(item.Date(prop)); });
    case Encoding::Number:
        return session.Run([&] { return QString::number(item.Number(prop)); });
    case Encoding::YesNo:
        return session.Run([&] { return item.Flag(prop) ? QStringLiteral("Yes") : QStringLiteral("No"); });
    case Encoding::OneZero:
        return session.Run([&] { return item.Flag(prop) ? QStringLiteral("1") : QStringLiteral("0"); });
    case Encoding::Computed:
        return field.compute(session, item);
    }
    return {};
}

void WriteField(RecordSession& session, outlook::Item& item, const Field& field)
{
    const QString text = FieldText(session, item, field);
    if (field.encoding == Encoding::Body)
        session.Write([&](QIODevice& file) { BodyText(file, text); });
    else if (field.encoding == Encoding::CutText)
        session.Write([&](QIODevice& file) { CutLongText(file, text); });
    else
        session.Write([&](QIODevice& file) { LongText(file, text); });
}

}  // namespace

RecordSession::RecordSession(const RecordContext& context, const QString& errorPrefix, int attempts)
    : context_(context), errorPrefix_(errorPrefix), attempts_(attempts)
{
}

void RecordSession::Failed(const QString& description, int attempt)
{
    context_.ui.MsgBox(errorPrefix_ + description, MsgButtons::OK);
    if (attempt >= attempts_)
        throw RecordAbandoned{};
}

bool WriteRecord(const RecordKind& kind, const RecordContext& context, outlook::Item* item)
{
    RecordSession session(context, kind.errorPrefix, kind.attempts);
    try {
        session.Write([&](QIODevice& file) { WriteByte(file, twf::KindCode(kind.code)); });
        if (!item) {
            session.Write([](QIODevice& file) { WriteByte(file, 0); });
            return false;
        }
        session.Write([&](QIODevice& file) { WriteByte(file, static_cast<uint8_t>(kind.fields.size())); });
        for (const Field& field : kind.fields)
            WriteField(session, *item, field);
        return true;
    } catch (const RecordAbandoned&) {
        return false;
    }
}

void AppendListed(QString& list, const QString& piece)
{
    if (!list.isEmpty())
        list += QLatin1String("; ");
    list += piece;
}

}  // namespace tw
