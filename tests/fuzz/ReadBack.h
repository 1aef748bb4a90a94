/*
 * Each property is asked for as text, date, number and flag in turn, whatever its real type, and
 * an outlook::Error from one getter is dropped, while one from the class name, links or
 * attachments reaches the caller.
 */
#pragma once

// Reads back every property, link and attachment of an item, as an export would.

#include "outlook/Outlook.h"

#include <QBuffer>

namespace tw::test {

inline void ReadBack(outlook::Item& item)
{
    item.ClassName();
    for (int p = 0; p <= static_cast<int>(outlook::Prop::IsRecurring); ++p) {
        const auto prop = static_cast<outlook::Prop>(p);
        try {
            item.Text(prop);
        } catch (const outlook::Error&) {
        }
        try {
            item.Date(prop).toString();
        } catch (const outlook::Error&) {
        }
        try {
            item.Number(prop);
        } catch (const outlook::Error&) {
        }
        try {
            item.Flag(prop);
        } catch (const outlook::Error&) {
        }
    }
    auto links = item.GetLinks();
    // Indexes start at 1: a Count() of 2 reads items 1 and 2, and 0 reads none.
    for (int32_t i = 1; i <= links->Count(); ++i)
        links->Item(i)->Name();
    auto attachments = item.GetAttachments();
    for (int32_t i = 1; i <= attachments->Count(); ++i) {
        auto attachment = attachments->Item(i);
        attachment->FileName();
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        attachment->SaveAsFile(sink);
    }
}

}  // namespace tw::test
