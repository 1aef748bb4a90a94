// Mail items from Maildir and .eml files: every property the mail record reads, class names,
// attachments and their decoded content.

#include "StoreFixture.h"

#include <QBuffer>
#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

const QByteArray kPlain =
    "Received: from mx.example by mail.example; Mon, 5 Jan 2026 10:03:00 +0100\n"
    "From: =?utf-8?q?Bj=C3=B6rn_=C3=85kesson?= <bjorn@zeewind.example>\n"
    "To: Robin Ashford <robin@ashford.example>, \"Verbeek, Jonas\" <jonas@example.com>\n"
    "Cc: desk@example.com\n"
    "Subject: =?utf-8?q?Tr=C3=A4ffen?= on Tuesday\n"
    "Date: Mon, 5 Jan 2026 09:02:14 +0000\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "k=F6nnen wir uns treffen?\n"
    "Bj=F6rn\n";

QByteArray Crlf(QByteArray lf)
{
    return lf.replace("\n", "\r\n");
}

const QByteArray kAttached =
    "From: a@example.com\nSubject: files\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\n\n"
    "preamble\n--XX\nContent-Type: text/plain; charset=utf-8\n\nsee attached\n"
    "--XX\nContent-Type: application/octet-stream; name=\"report.final.doc\"\n"
    "Content-Disposition: attachment; filename=\"report.final.doc\"\nContent-Transfer-Encoding: base64\n\n"
    "SGVsbG8sIHdvcmxkIQ==\n"
    "--XX\nContent-Type: text/plain; name=\"notes.txt\"\nContent-Disposition: attachment\n\nplain note\n"
    "--XX\nContent-Type: message/rfc822\n\nSubject: Forwarded one\nFrom: b@example.com\n\ninner\n"
    "--XX--\n";

QByteArray Calendar(const char* method)
{
    return QByteArray("From: a@example.com\nSubject: Invitation\nMIME-Version: 1.0\n"
                      "Content-Type: multipart/alternative; boundary=\"B\"\n\n"
                      "--B\nContent-Type: text/plain\n\nPlease come.\n"
                      "--B\nContent-Type: text/calendar")
        + (method ? QByteArray("; method=") + method : QByteArray())
        + "\n\nBEGIN:VCALENDAR\nMETHOD:" + (method ? method : "REQUEST")
        + "\nBEGIN:VEVENT\nUID:1\nDTSTART:20260122T130000Z\nEND:VEVENT\nEND:VCALENDAR\n--B--\n";
}

}  // namespace

class TestPimDirMail : public QObject {
    Q_OBJECT

private slots:
    void readsEveryPropertyWhateverTheLineEnds_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("LF") << kPlain;
        QTest::newRow("CRLF") << Crlf(kPlain);
    }
    void readsEveryPropertyWhateverTheLineEnds()
    {
        QFETCH(QByteArray, data);
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("m.eml"), data);
        QCOMPARE(item->ClassName(), QStringLiteral("MailItem"));
        QCOMPARE(item->Text(Prop::SenderName), QStringLiteral("Björn Åkesson"));
        QCOMPARE(item->Text(Prop::To), QStringLiteral("Robin Ashford; Verbeek, Jonas"));
        QCOMPARE(item->Text(Prop::CC), QStringLiteral("desk@example.com"));
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("Träffen on Tuesday"));
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("können wir uns treffen?\nBjörn"));
        // Date header for the creation, the topmost Received header for the arrival; local time.
        QCOMPARE(item->Date(Prop::CreationTime), Local(2026, 1, 5, 10, 2).addSecs(14));
        QCOMPARE(item->Date(Prop::ReceivedTime), Local(2026, 1, 5, 10, 3));
        QCOMPARE(item->Date(Prop::ReceivedTime).toString(QStringLiteral("dd/MM/yyyy hh:mm")), QStringLiteral("05/01/2026 10:03"));
        QCOMPARE(item->GetAttachments()->Count(), 0);
        QVERIFY_EXCEPTION_THROWN(item->Date(Prop::Start), outlook::Error);
    }

    void missingHeadersGiveEmptyTextsAndTheFileTime()
    {
        StoreFixture store;
        store.Write(QStringLiteral("F/bare.eml"), "\njust a body\n");
        const QDateTime stamp = Local(2026, 2, 3, 4, 5);
        QFile file(store.PathOf(QStringLiteral("F/bare.eml")));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        auto item = store.ItemAt(QStringLiteral("F"));
        for (Prop prop : {Prop::SenderName, Prop::To, Prop::CC, Prop::Subject})
            QCOMPARE(item->Text(prop), QString());
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("just a body"));
        QCOMPARE(item->Date(Prop::CreationTime), stamp);
        QCOMPARE(item->Date(Prop::ReceivedTime), stamp);
    }

    void sentMailArrivesWhenItWasSent()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("s.eml"), "From: Me <me@example.com>\nDate: Thu, 15 Jan 2026 11:00:00 +0100\n\nhi\n");
        QCOMPARE(item->Date(Prop::ReceivedTime), Local(2026, 1, 15, 11, 0));
        QCOMPARE(item->Text(Prop::SenderName), QStringLiteral("Me"));
    }

    void htmlOnlyMailIsTurnedIntoText()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("h.eml"),
                                  "Subject: news\nContent-Type: text/html; charset=utf-8\n\n"
                                  "<html><head><style>p{color:red}</style></head><body><h1>Market</h1>"
                                  "<p>Forty <b>stalls</b> &amp; cider</p><p>9:00&ndash;16:00</p></body></html>\n");
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("Market\nForty stalls & cider\n9:00–16:00"));
    }

    void alternativeMailGivesItsPlainPart()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("a.eml"),
                                  "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>rich</p>\n"
                                  "--b\nContent-Type: text/plain\n\nplain\n--b--\n");
        QCOMPARE(item->Text(Prop::Body).trimmed(), QStringLiteral("plain"));
    }

    void attachmentsAreNamedAndSavedDecoded()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("x.eml"), kAttached);
        QCOMPARE(item->Text(Prop::Body).trimmed(), QStringLiteral("see attached"));
        auto attachments = item->GetAttachments();
        QCOMPARE(attachments->Count(), 3);
        const QStringList names = {QStringLiteral("report.final.doc"), QStringLiteral("notes.txt"), QStringLiteral("Forwarded one.eml")};
        const QList<QByteArray> contents = {"Hello, world!", "plain note", "Subject: Forwarded one\nFrom: b@example.com\n\ninner\n"};
        for (int32_t i = 1; i <= 3; ++i) {
            auto attachment = attachments->Item(i);
            QCOMPARE(attachment->FileName(), names.at(i - 1));
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            attachment->SaveAsFile(buffer);
            if (i < 3)
                QCOMPARE(buffer.data(), contents.at(i - 1));
            else
                QVERIFY2(buffer.data().contains("inner"), buffer.data().constData());
        }
        QVERIFY_EXCEPTION_THROWN(attachments->Item(4), outlook::Error);
    }

    void attachmentThatCannotBeWrittenIsAnErrorNamingTheMail()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("x.eml"), kAttached);
        QBuffer closed;  // never opened: every write fails
        try {
            item->GetAttachments()->Item(1)->SaveAsFile(closed);
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            QVERIFY2(e.Description().contains(QStringLiteral("x.eml")) && e.Description().contains(QStringLiteral("report.final.doc")),
                     qPrintable(e.Description()));
        }
    }

    void classNameFollowsWhatTheMailCarries_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("className");
        QTest::newRow("plain") << kPlain << QStringLiteral("MailItem");
        QTest::newRow("invitation") << Calendar("REQUEST") << QStringLiteral("MeetingItem");
        QTest::newRow("cancellation") << Calendar("CANCEL") << QStringLiteral("MeetingItem");
        QTest::newRow("method only in the body") << Calendar(nullptr) << QStringLiteral("MeetingItem");
        QTest::newRow("published calendar") << Calendar("PUBLISH") << QStringLiteral("MailItem");
        QTest::newRow("invitation in a forwarded mail")
            << QByteArray("Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: text/plain\n\nfwd\n"
                          "--o\nContent-Type: message/rfc822\n\n") + Calendar("REQUEST") + "\n--o--\n"
            << QStringLiteral("MailItem");
        QTest::newRow("delivery report")
            << QByteArray("Subject: Undelivered Mail\nContent-Type: multipart/report; report-type=delivery-status; boundary=r\n\n"
                          "--r\nContent-Type: text/plain\n\nCould not deliver.\n--r\nContent-Type: message/delivery-status\n\n"
                          "Action: failed\n--r--\n")
            << QStringLiteral("ReportItem");
    }
    void classNameFollowsWhatTheMailCarries()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, className);
        StoreFixture store;
        QCOMPARE(store.ReadOne(QStringLiteral("c.eml"), data)->ClassName(), className);
    }

    void maildirItemsAreReadFromCurAndNew()
    {
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("Inbox"));
        store.Write(QStringLiteral("Inbox/cur/2.b:2,S"), "Subject: seen\n\n");
        store.Write(QStringLiteral("Inbox/new/1.a"), "Subject: unseen\n\n");
        store.Write(QStringLiteral("Inbox/tmp/0.x"), "Subject: being delivered\n\n");
        auto items = store.Folder(QStringLiteral("Inbox"))->GetItems();
        QCOMPARE(items->Count(), 2);
        QCOMPARE(items->Item(1)->Text(Prop::Subject), QStringLiteral("unseen"));
        QCOMPARE(items->Item(2)->Text(Prop::Subject), QStringLiteral("seen"));
    }
};

QTEST_MAIN(TestPimDirMail)
#include "tst_pimdir_mail.moc"
