#pragma once

// Everything the record writers and the run can ask of an item, as text, for tests that hold two
// readings of the same items side by side.

#include "common/Error.h"
#include "outlook/Outlook.h"

#include <QBuffer>
#include <QStringList>
#include <QVariant>

namespace tw::test {

// An answer as the item gives it: the value, or the text of what it threw.
template <typename Question>
QString AnswerText(Question&& question)
{
    try {
        return QStringLiteral("value: ") + QVariant(question()).toString();
    } catch (const std::exception& error) {
        return QStringLiteral("error: ") + ErrorDescription(error);
    }
}

// Everything the record writers and the run can ask of an item, as text: each property by the
// accessor of its type, as they read it.
inline QStringList Answers(outlook::Item& item)
{
    QStringList answers{AnswerText([&] { return item.ClassName(); })};
    for (int p = 0; p <= static_cast<int>(outlook::Prop::IsRecurring); ++p) {
        const auto prop = static_cast<outlook::Prop>(p);
        switch (outlook::TypeOf(prop)) {
        case outlook::PropType::Text: answers << AnswerText([&] { return item.Text(prop); }); break;
        case outlook::PropType::Date: answers << AnswerText([&] { return item.Date(prop); }); break;
        case outlook::PropType::Number: answers << AnswerText([&] { return item.Number(prop); }); break;
        case outlook::PropType::Flag: answers << AnswerText([&] { return item.Flag(prop); }); break;
        }
    }
    answers << AnswerText([&] {
        const auto attachments = item.GetAttachments();
        QStringList parts;
        for (int32_t k = 1; attachments && k <= attachments->Count(); ++k) {
            const auto attachment = attachments->Item(k);
            QBuffer content;
            content.open(QIODevice::WriteOnly);
            attachment->SaveAsFile(content);
            parts << attachment->FileName() + QLatin1Char('=') + QString::fromLatin1(content.data().toHex());
        }
        return attachments ? parts.join(QLatin1Char(',')) : QStringLiteral("none");
    });
    answers << AnswerText([&] {
        const auto links = item.GetLinks();
        QStringList names;
        for (int32_t k = 1; links && k <= links->Count(); ++k)
            names << links->Item(k)->Name();
        return links ? names.join(QLatin1Char(',')) : QStringLiteral("none");
    });
    answers << item.ReadNotes();
    return answers;
}

}  // namespace tw::test
