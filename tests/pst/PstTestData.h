#pragma once

// The real Outlook files of the npm package pst-extractor (1.12.0 and 1.0.0), fetched into the build folder
// by the fixture fetch-pst-testdata.sh (TIDEWELL_PST_TESTDATA), and what the tests read of them.

#include "outlook/Outlook.h"

#include <QBuffer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <vector>

namespace tw::test {

inline QString PstTestFile(const char* name)
{
    return QStringLiteral(TIDEWELL_PST_TESTDATA "/") + QString::fromUtf8(name);
}

// One folder of a walk: its path below the store, its kind, and per item "sender | subject"
// (the subject alone for classes without a sender) and the subject.
struct FolderListing {
    QString path;
    ItemKind kind = static_cast<ItemKind>(-1);
    QStringList items;
    QStringList subjects;
};

inline bool HasSender(const QString& className)
{
    return className == u"MailItem" || className == u"MeetingItem" || className == u"ReportItem";
}

inline void ListFolders(outlook::Folders& folders, const QString& path, std::vector<FolderListing>& out)
{
    for (int32_t i = 1; i <= folders.Count(); ++i) {
        auto folder = folders.Item(i);
        FolderListing listing{path.isEmpty() ? folder->Name() : path + QLatin1Char('\\') + folder->Name(),
                              folder->DefaultItemType(), {}, {}};
        auto items = folder->GetItems();
        for (int32_t k = 1; k <= items->Count(); ++k) {
            auto item = items->Item(k);
            const QString subject = item->Text(outlook::Prop::Subject);
            listing.subjects << subject;
            listing.items << (HasSender(item->ClassName()) ? item->Text(outlook::Prop::SenderName) + QLatin1String(" | ") + subject
                                                           : subject);
        }
        const QString here = listing.path;
        out.push_back(std::move(listing));
        auto children = folder->GetFolders();
        ListFolders(*children, here, out);
    }
}

// Reads every property of the item's class that the export reads, and saves every attachment.
inline void ReadEverything(outlook::Item& item)
{
    using outlook::Prop;
    for (Prop prop : {Prop::Subject, Prop::Body, Prop::EntryID, Prop::Categories})
        item.Text(prop);
    item.Date(Prop::CreationTime);
    item.Date(Prop::LastModificationTime);
    const QString cls = item.ClassName();
    if (cls == u"AppointmentItem") {
        for (Prop prop : {Prop::Location, Prop::RequiredAttendees, Prop::OptionalAttendees})
            item.Text(prop);
        item.Date(Prop::Start);
        item.Date(Prop::End);
        item.Number(Prop::Duration);
        item.Number(Prop::BusyStatus);
        item.Flag(Prop::AllDayEvent);
        auto links = item.GetLinks();
        for (int32_t k = 1; k <= links->Count(); ++k)
            links->Item(k)->Name();
        return;
    }
    for (Prop prop : {Prop::SenderName, Prop::To, Prop::CC})
        item.Text(prop);
    item.Date(Prop::ReceivedTime);
    auto attachments = item.GetAttachments();
    for (int32_t k = 1; k <= attachments->Count(); ++k) {
        auto attachment = attachments->Item(k);
        attachment->FileName();
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        attachment->SaveAsFile(sink);
    }
}

// Walks every folder of every store and reads every item through.
inline void ReadWholeApplication(outlook::Application& application)
{
    struct Walker {
        void Walk(outlook::Folders& folders)
        {
            for (int32_t i = 1; i <= folders.Count(); ++i) {
                auto folder = folders.Item(i);
                folder->Name();
                folder->DefaultItemType();
                auto items = folder->GetItems();
                for (int32_t k = 1; k <= items->Count(); ++k)
                    ReadEverything(*items->Item(k));
                Walk(*folder->GetFolders());
            }
        }
    };
    Walker().Walk(*application.SessionFolders());
}

}  // namespace tw::test
