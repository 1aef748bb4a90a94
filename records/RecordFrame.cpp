/*
 * Turns one mailbox item into a framed record by walking its kind's field table in order. For each
 * field, the text is first read and converted, then written in a separate step, so a failed write
 * is retried without reading the item again. Reads and writes go through the session, which shows
 * failures and counts attempts per step. When a step's attempts run out, an exception unwinds to
 * the record writer, which turns it into false.
 */
#include "records/RecordFrame.h"

namespace tw {

namespace {

// The field's text before its encoding; reading and converting are one step.
QString FieldText(RecordSession& session, outlook::Item& item, const Field& field)
{
    const outlook::Prop prop = field.prop;
    switch (field.encoding) {
    case Encoding::Text:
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
    // Not wrapped in Run: the function gets the session and runs its own steps, so a retry repeats
    // just the failing one.
    case Encoding::Computed:
        return field.compute(session, item);
    }
    return {};
}

void WarnTextCut(const RecordContext& context, ItemKind code, size_t field, qsizetype length)
{
    const twf::FieldTable* table = twf::FieldTableOf(code);
    // Without a label the field is told by its one-based position: index 4 becomes "5".
    const QString label = table && field < static_cast<size_t>(table->labels.size())
                              ? table->labels.at(static_cast<qsizetype>(field))
                              : QString::number(field + 1);
    WarnOfRecord(context, ExportWarning::Kind::TextCut,
                 QStringLiteral("the %1 field's text of %2 characters was cut to the %3 characters the field holds.")
                     .arg(label)
                     .arg(length)
                     .arg(kLongTextMax));
}

void WriteField(RecordSession& session, outlook::Item& item, const RecordKind& kind, size_t field)
{
    const Field& described = kind.fields[field];
    const QString text = FieldText(session, item, described);
    if (described.encoding == Encoding::Body) {
        session.Write([&](QIODevice& file) { BodyText(file, text); });
        return;
    }
    // Set through the capture because Write returns nothing. The warning waits until the write has
    // succeeded, so retries cannot add it twice.
    qsizetype length = 0;
    session.Write([&](QIODevice& file) { length = CutLongText(file, text); });
    if (length > kLongTextMax)
        WarnTextCut(session.Context(), kind.code, field, length);
}

}  // namespace

RecordSession::RecordSession(const RecordContext& context, const QString& errorPrefix, int attempts)
    : context_(context), errorPrefix_(errorPrefix), attempts_(attempts)
{
}

void RecordSession::Failed(const QString& description, int attempt)
{
    const QString message = errorPrefix_ + description;
    context_.ui.MsgBox(message, MsgButtons::OK);
    // With 3 attempts, failures 1 and 2 return to Run's loop and the third throws.
    if (attempt >= attempts_) {
        if (context_.failure)
            *context_.failure = message;
        // Not derived from std::exception, so Run's handler lets it pass, even through nested
        // steps.
        throw RecordAbandoned{};
    }
}

bool WriteRecord(const RecordKind& kind, const RecordContext& context, outlook::Item* item)
{
    // The session keeps references to the context and the prefix; both outlive it here.
    RecordSession session(context, kind.errorPrefix, kind.attempts);
    try {
        session.Write([&](QIODevice& file) { WriteByte(file, twf::KindCode(kind.code)); });
        if (!item) {
            session.Write([](QIODevice& file) { WriteByte(file, 0); });
            return false;
        }
        // The count takes one byte, so a kind may have at most 255 fields.
        session.Write([&](QIODevice& file) { WriteByte(file, static_cast<uint8_t>(kind.fields.size())); });
        for (size_t field = 0; field < kind.fields.size(); ++field)
            WriteField(session, *item, kind, field);
        return true;
    } catch (const RecordAbandoned&) {
        return false;
    }
}

void WarnOfRecord(const RecordContext& context, ExportWarning::Kind kind, const QString& detail)
{
    if (context.warnings)
        context.warnings->append(ExportWarning{kind, QString(), 0, detail});
}

void AppendListed(QString& list, const QString& piece)
{
    // Tests the list, not the piece: "" then "b" gives "b", but "a" then "" gives "a; ".
    if (!list.isEmpty())
        list += QLatin1String("; ");
    list += piece;
}

}  // namespace tw
