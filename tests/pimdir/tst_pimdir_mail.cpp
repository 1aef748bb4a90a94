// Mail items from Maildir and .eml files: every property the mail record reads, class names,
// attachments and their decoded content.

#include "StoreFixture.h"

#include <QBuffer>
#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

// The two date headers lie 46 seconds apart: Received at 10:03:00 +0100 and Date at 09:02:14
// +0000, which is 10:02:14 +0100. A reader that took the wrong header for a property therefore
// gives a visibly wrong time. The name in To has a comma inside quotes, and the body is
// quoted-printable in ISO-8859-1, where =F6 is ö.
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

// Takes its argument by value because replace() changes the array in place, and the shared
// constant must stay as it is. The input must have bare LF line ends; a CRLF already there would
// become CR CR LF.
QByteArray Crlf(QByteArray lf)
{
    return lf.replace("\n", "\r\n");
}

// Three ways for an attachment to get its name: the doc has one in both headers, notes.txt has it
// just in Content-Type, and the message/rfc822 part has neither a name nor a disposition, so its
// own subject has to serve. The preamble before the first boundary belongs to no part and must not
// turn up in the body.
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

// With a method, the Content-Type parameter and the METHOD line of the calendar agree. With null,
// the parameter is left out and the calendar says REQUEST, so the method can be learnt just by
// reading the part's content.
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

// Qt Test calls each private slot as a test; a slot ending in _data fills the table of rows for
// the slot of the same name, which then runs once per row and fetches its columns by name. Each
// test function builds its own StoreFixture, so no mail written by one test or row is seen by the
// next.
class TestPimDirMail : public QObject {
    Q_OBJECT

private slots:
    // The same mail goes through one set of expectations with both line ends, so a stray CR left
    // in a header or in the body would fail the second row.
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
        // Names are joined by semicolons since a name may hold a comma itself: "Verbeek, Jonas" is
        // one recipient, and splitting the header at each comma would give three.
        QCOMPARE(item->Text(Prop::To), QStringLiteral("Robin Ashford; Verbeek, Jonas"));
        // An address without a display name stands in for the name.
        QCOMPARE(item->Text(Prop::CC), QStringLiteral("desk@example.com"));
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("Träffen on Tuesday"));
        // The lines are joined by a bare LF in the CRLF row too, and the line end after the last
        // line is dropped.
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("können wir uns treffen?\nBjörn"));
        // Date header for the creation, the topmost Received header for the arrival; local time.
        QCOMPARE(item->Date(Prop::CreationTime), Local(2026, 1, 5, 10, 2).addSecs(14));
        QCOMPARE(item->Date(Prop::ReceivedTime), Local(2026, 1, 5, 10, 3));
        // Comparing two QDateTime values compares instants, so 09:03 UTC would pass the check
        // above. The printed text shows that the value is also expressed in local time, which has
        // to be one hour ahead of UTC in January for this to hold.
        QCOMPARE(item->Date(Prop::ReceivedTime).toString(QStringLiteral("dd/MM/yyyy hh:mm")), QStringLiteral("05/01/2026 10:03"));
        QCOMPARE(item->GetAttachments()->Count(), 0);
        // A property that a mail does not have is an error, not an empty date.
        QVERIFY_EXCEPTION_THROWN(item->Date(Prop::Start), outlook::Error);
    }

    void missingHeadersGiveEmptyTextsAndTheFileTime()
    {
        StoreFixture store;
        // The leading line feed is the blank line that ends the headers, so the header block is
        // empty and the rest is body.
        store.Write(QStringLiteral("F/bare.eml"), "\njust a body\n");
        const QDateTime stamp = Local(2026, 2, 3, 4, 5);
        QFile file(store.PathOf(QStringLiteral("F/bare.eml")));
        // The time is set after the content is written, as a later write would move it again.
        // setFileTime() needs an open file, and ReadWrite opens it without cutting its content
        // off.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        auto item = store.ItemAt(QStringLiteral("F"));
        // QString compares a null and an empty text as equal, so either passes here; what matters
        // is that a missing header does not throw.
        for (Prop prop : {Prop::SenderName, Prop::To, Prop::CC, Prop::Subject})
            QCOMPARE(item->Text(prop), QString());
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("just a body"));
        // With neither Date nor Received to go by, both times fall back to the file's modification
        // time.
        QCOMPARE(item->Date(Prop::CreationTime), stamp);
        QCOMPARE(item->Date(Prop::ReceivedTime), stamp);
    }

    void sentMailArrivesWhenItWasSent()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("s.eml"), "From: Me <me@example.com>\nDate: Thu, 15 Jan 2026 11:00:00 +0100\n\nhi\n");
        // There is no Received header in this mail, so the arrival is taken from Date; the file's
        // own time, which would be that of the test run, comes after it.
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
        // The style rules are left out, the heading and the paragraphs each begin a new line,
        // inline tags such as <b> leave no trace, and entities become their characters: &amp;
        // gives & and &ndash; gives the dash.
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("Market\nForty stalls & cider\n9:00–16:00"));
    }

    // The plain part stands last here and first in the "plain beside related" row further down.
    // Together they show that plain text is preferred for its type and not for its place.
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
        // The extra dot in report.final.doc must survive, and the forwarded mail is named after
        // its subject with .eml added. The order is that of the parts in the mail.
        const QStringList names = {QStringLiteral("report.final.doc"), QStringLiteral("notes.txt"), QStringLiteral("Forwarded one.eml")};
        const QList<QByteArray> contents = {"Hello, world!", "plain note", "Subject: Forwarded one\nFrom: b@example.com\n\ninner\n"};
        // Attachments are counted from 1 as in Outlook, the lists from 0, hence the i - 1 below.
        for (int32_t i = 1; i <= 3; ++i) {
            auto attachment = attachments->Item(i);
            QCOMPARE(attachment->FileName(), names.at(i - 1));
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            attachment->SaveAsFile(buffer);
            // The line feed before a boundary belongs to the boundary, so "plain note" is expected
            // without one. The forwarded mail is checked just for its text, which leaves its exact
            // line ends open.
            if (i < 3)
                QCOMPARE(buffer.data(), contents.at(i - 1));
            else
                QVERIFY2(buffer.data().contains("inner"), buffer.data().constData());
        }
        // One past the count must throw and not return null.
        QVERIFY_EXCEPTION_THROWN(attachments->Item(4), outlook::Error);
    }

    void attachmentThatCannotBeWrittenIsAnErrorNamingTheMail()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("x.eml"), kAttached);
        QBuffer closed;  // never opened: every write fails
        // The exception is caught by hand because its description has to be looked at, which
        // QVERIFY_EXCEPTION_THROWN does not allow. If nothing is thrown, QFAIL records the failure
        // and leaves the function.
        try {
            item->GetAttachments()->Item(1)->SaveAsFile(closed);
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            // Both names are needed in the message: the mail's file to find the mail, and the
            // attachment's to tell which of its three could not be saved.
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
        // No method parameter in the Content-Type here, so the class rests on the METHOD line
        // inside the calendar.
        QTest::newRow("method only in the body") << Calendar(nullptr) << QStringLiteral("MeetingItem");
        // A calendar part alone does not make a meeting; its method decides, and PUBLISH asks
        // nobody to attend.
        QTest::newRow("published calendar") << Calendar("PUBLISH") << QStringLiteral("MailItem");
        // The invitation belongs to the inner mail, so the search for a calendar must stop at
        // message/rfc822. Calendar() starts with its own headers and can follow the part's blank
        // line directly. Its boundary B differs from the outer o, so the two nestings cannot be
        // confused.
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

    // Where mail programs keep the text: the root of a related group (an HTML newsletter with
    // its pictures), the plain alternative, else the HTML one, at any nesting.
    void bodyIsFoundInsideItsNestings_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("body");
        // The pieces begin with their own headers, so each can be put straight after a boundary
        // line, or after other headers as the rows below do.
        const QByteArray html = "Content-Type: text/html; charset=utf-8\n\n<p>Stall <b>prices</b> &amp; times</p>\n";
        const QByteArray picture = "Content-Type: image/png\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n";
        const QByteArray related = "Content-Type: multipart/related; boundary=r\n\n--r\n" + html + "--r\n" + picture + "--r--\n";
        QTest::newRow("related") << "Subject: news\n" + related << QStringLiteral("Stall prices & times");
        // The picture comes first and start names the second part, so taking the first part as the
        // root would find no text. The Content-ID line is put before the headers that html already
        // begins with.
        QTest::newRow("related, root named by start")
            << QByteArray("Content-Type: multipart/related; boundary=r; start=\"<main@x>\"\n\n--r\n" + picture
                          + "--r\nContent-ID: <main@x>\n" + html + "--r--\n")
            << QStringLiteral("Stall prices & times");
        QTest::newRow("alternative holding related")
            << "Content-Type: multipart/alternative; boundary=a\n\n--a\n" + related + "--a--\n" << QStringLiteral("Stall prices & times");
        // The plain part wins although the HTML stands last, the place where multipart/alternative
        // puts the richest form.
        QTest::newRow("plain beside related")
            << "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\nPlain prices\n--a\n" + related + "--a--\n"
            << QStringLiteral("Plain prices");
        // Three boundaries, m, a and r, are open at once; the search has to go down two levels for
        // the text and pass by the PDF at the top one.
        QTest::newRow("mixed holding alternative holding related")
            << "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: multipart/alternative; boundary=a\n\n--a\n" + related
                   + "--a--\n--m\nContent-Type: application/pdf; name=a.pdf\nContent-Disposition: attachment\n\n%PDF\n--m--\n"
            << QStringLiteral("Stall prices & times");
        // The first part is text/plain too, but its disposition makes it an attachment, so type
        // alone must not choose the body.
        QTest::newRow("attachment before the text")
            << QByteArray("Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain; name=log.txt\n"
                          "Content-Disposition: attachment\n\nlog\n--m\nContent-Type: text/plain\n\nThe text\n--m--\n")
            << QStringLiteral("The text");
    }
    void bodyIsFoundInsideItsNestings()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, body);
        StoreFixture store;
        QCOMPARE(store.ReadOne(QStringLiteral("n.eml"), data)->Text(Prop::Body).trimmed(), body);
    }

    // A scanner's mail is one PDF and nothing else: the PDF is its attachment.
    void singleAttachmentMailKeepsItsAttachment()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("s.eml"), "From: scanner@example.com\nSubject: Scan\nMIME-Version: 1.0\n"
                                                           "Content-Type: application/pdf; name=\"scan.pdf\"\n"
                                                           "Content-Disposition: attachment; filename=\"scan.pdf\"\n"
                                                           "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n");
        // The mail has no multipart around it: its own content is the attachment. The body must be
        // empty and not the PDF's bytes read as text.
        QCOMPARE(item->Text(Prop::Body), QString());
        auto attachments = item->GetAttachments();
        QCOMPARE(attachments->Count(), 1);
        QCOMPARE(attachments->Item(1)->FileName(), QStringLiteral("scan.pdf"));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        attachments->Item(1)->SaveAsFile(buffer);
        // The 12 characters of base64 give 9 bytes, the line feed at the end among them; saved
        // content is not trimmed.
        QCOMPARE(buffer.data(), QByteArray("%PDF-1.4\n"));
    }

    void attachmentNamesAsMailProgramsWriteThem_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("name");
        // By the grammar an unquoted value ends at the first blank, which would give "my"; the
        // whole rest of the line is wanted.
        QTest::newRow("unquoted with blanks") << QByteArray("Content-Type: application/pdf; name=my report.pdf\n"
                                                            "Content-Disposition: attachment; filename=my report.pdf\n")
                                              << QStringLiteral("my report.pdf");
        // The literal is split after \x9c because a hex escape takes in each hex digit that
        // follows, and the b and e of "bersicht" are such digits.
        QTest::newRow("raw UTF-8") << QByteArray("Content-Type: application/pdf; name=\"\xc3\x9c" "bersicht M\xc3\xa4rz.pdf\"\n"
                                                 "Content-Disposition: attachment; filename=\"\xc3\x9c" "bersicht M\xc3\xa4rz.pdf\"\n")
                                   << QStringLiteral("Übersicht März.pdf");
        // The byte E9 followed by a dot is not valid UTF-8, so the name is read as Windows-1252,
        // where it is é.
        QTest::newRow("raw Windows-1252") << QByteArray("Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"Caf\xe9.pdf\"\n")
                                          << QStringLiteral("Café.pdf");
        // Standard MIME allows no encoded word inside quotes, yet it is decoded here.
        QTest::newRow("encoded word") << QByteArray("Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"=?utf-8?q?K=C3=B6ln.pdf?=\"\n")
                                      << QStringLiteral("Köln.pdf");
        // The value is made of charset, language and text, parted by apostrophes; the language is
        // empty, and %C3%B6 is ö in UTF-8.
        QTest::newRow("RFC 2231") << QByteArray("Content-Type: application/pdf\nContent-Disposition: attachment; filename*=utf-8''K%C3%B6ln.pdf\n")
                                  << QStringLiteral("Köln.pdf");
    }
    void attachmentNamesAsMailProgramsWriteThem()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QString, name);
        StoreFixture store;
        // Each row's headers must end in a line feed: the one added after them then makes the
        // blank line that ends the part's headers. Without it "xx" would be read as part of a
        // header.
        auto item = store.ReadOne(QStringLiteral("a.eml"), "Subject: names\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                                                           "Content-Type: text/plain\n\ntext\n--b\n" + headers + "\nxx\n--b--\n");
        auto attachments = item->GetAttachments();
        QCOMPARE(attachments->Count(), 1);
        QCOMPARE(attachments->Item(1)->FileName(), name);
    }

    void bodyWithoutCharsetIsUtf8ElseWindows1252_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // The byte 80 tells Windows-1252 from ISO-8859-1: it is the euro sign in the first and a
        // control character in the second.
        QTest::newRow("Windows-1252") << QByteArray("Caf\xe9 na\xefve \x80 5") << QStringLiteral("Café naïve € 5");
        QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9 \xe2\x82\xac 5") << QStringLiteral("Café € 5");
    }
    void bodyWithoutCharsetIsUtf8ElseWindows1252()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        StoreFixture store;
        // Checked with no Content-Type at all and, next, with one that names no charset; both must
        // lead to the same guess.
        QCOMPARE(store.ReadOne(QStringLiteral("c.eml"), "Subject: x\n\n" + body + "\n")->Text(Prop::Body), text);
        QCOMPARE(store.ReadOne(QStringLiteral("c.eml"), "Subject: x\nContent-Type: text/plain\n\n" + body + "\n")->Text(Prop::Body), text);
    }

    // Names in From, To and Cc as mail programs write them: raw UTF-8 (as current ones send it),
    // encoded words, and 8-bit text in the charset the mail declares or, declaring none or one
    // the bytes do not fit, Windows-1252. The subject beside them reads as before.
    void addressNamesAsMailProgramsWriteThem_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::newRow("raw UTF-8") << QByteArray(
            "From: Bjørn Ødegård <b@x.no>\nTo: \"Ødegård, Bjørn\" <b@x.no>, Ann <a@x.no>\nCc: Åse Ågren <c@x.no>\n")
                                   << QStringLiteral("Bjørn Ødegård") << QStringLiteral("Ødegård, Bjørn; Ann")
                                   << QStringLiteral("Åse Ågren");
        // One header holds an encoded word and raw UTF-8 side by side, so decoding the one must
        // leave the other unharmed.
        QTest::newRow("raw UTF-8 beside encoded words") << QByteArray(
            "From: Bjørn <b@x.no>\nTo: =?UTF-8?Q?J=C3=B8rn?= <j@x.no>, Søren <s@x.no>\nCc: =?ISO-8859-1?Q?=C5se?= "
            "<c@x.no>, Zoë <z@x.no>\n") << QStringLiteral("Bjørn")
                                                        << QStringLiteral("Jørn; Søren") << QStringLiteral("Åse; Zoë");
        QTest::newRow("encoded words") << QByteArray(
            "From: =?UTF-8?Q?Bj=C3=B8rn_=C3=98deg=C3=A5rd?= <b@x.no>\nTo: =?UTF-8?B?w4VzZQ==?= <a@x.no>\nCc: b@x.no\n")
                                       << QStringLiteral("Bjørn Ødegård") << QStringLiteral("Åse")
                                       << QStringLiteral("b@x.no");
        // The charset is declared for the body, but the names are read by it too. The literal is
        // split after \xd8 since the d and e that follow are hex digits.
        QTest::newRow("Latin-1, declared")
            << QByteArray(
                   "From: Bj\xf8rn \xd8"
                   "deg\xe5rd <b@x.no>\nTo: Fran\xe7ois <f@x.no>\nCc: \"M\xfcller, J\xfcrgen\" <m@x.no>\n"
                   "Content-Type: text/plain; charset=iso-8859-1\n")
            << QStringLiteral("Bjørn Ødegård") << QStringLiteral("François") << QStringLiteral("Müller, Jürgen");
        // The bytes 93 and 94 are curly quotes in Windows-1252 and do not delimit a name as the
        // ASCII quote does, so they stay in it.
        QTest::newRow("Windows-1252, undeclared")
            << QByteArray(
                   "From: Bj\xf8rn <b@x.no>\nTo: \x93"
                   "Frank\x94 Fran\xe7ois <f@x.no>\nCc: c@x.no\n")
            << QStringLiteral("Bjørn") << QStringLiteral("“Frank” François") << QStringLiteral("c@x.no");
        // The byte F8 cannot occur in UTF-8, so the declared charset is given up for Windows-1252,
        // where it is ø.
        QTest::newRow("not the UTF-8 it declares")
            << QByteArray("From: Bj\xf8rn <b@x.no>\nTo: t@x.no\nCc: c@x.no\nContent-Type: text/plain; charset=utf-8\n")
            << QStringLiteral("Bjørn") << QStringLiteral("t@x.no") << QStringLiteral("c@x.no");
    }
    void addressNamesAsMailProgramsWriteThem()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        StoreFixture store;
        // The subject is raw UTF-8 in each row, even beside names in Latin-1 and under a declared
        // iso-8859-1. The charset must therefore be settled for each header by its own bytes, with
        // valid UTF-8 going before the declaration.
        auto item = store.ReadOne(QStringLiteral("n.eml"), header + "Subject: Bjørn\n\nbody\n");
        QCOMPARE(item->Text(Prop::SenderName), from);
        QCOMPARE(item->Text(Prop::To), to);
        QCOMPARE(item->Text(Prop::CC), cc);
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("Bjørn"));
    }

    // Outlook packs attachments into a winmail.dat; the user gets the files it holds.
    void winmailDatIsUnpackedIntoItsFiles()
    {
        // The macro has to be a string literal set by the build, as it is joined to the file name
        // by the compiler.
        QFile fixture(QStringLiteral(TIDEWELL_FIXTURES "/winmail.dat"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray tnef = fixture.readAll();
        QByteArray mail = "From: Sender <s@example.com>\nSubject: Outlook mail\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nSee the files.\n"
                          "--b\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\nContent-Transfer-Encoding: base64\n"
                          "Content-Disposition: attachment; filename=\"winmail.dat\"\n\n";
        const QByteArray encoded = tnef.toBase64();
        // MIME limits base64 lines to 76 characters. mid() gives what is left at the end, so the
        // last line may be shorter.
        for (qsizetype at = 0; at < encoded.size(); at += 76)
            mail += encoded.mid(at, 76) + "\n";
        mail += "--b--\n";
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("w.eml"), mail);
        auto attachments = item->GetAttachments();
        // The container itself is not listed, just the two files it holds.
        QCOMPARE(attachments->Count(), 2);
        const QStringList names = {QStringLiteral("zappa_av1.jpg"), QStringLiteral("bookmark.htm")};
        // Sizes in bytes of the unpacked files. They belong to this fixture, as do the names, and
        // must be changed along with it.
        const QList<int> sizes = {2937, 85805};
        for (int32_t i = 1; i <= 2; ++i) {
            auto attachment = attachments->Item(i);
            QCOMPARE(attachment->FileName(), names.at(i - 1));
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            attachment->SaveAsFile(buffer);
            QCOMPARE(buffer.size(), qint64(sizes.at(i - 1)));
            if (i == 1)
                QVERIFY(buffer.data().startsWith("\xff\xd8\xff"));  // a JPEG
        }
    }

    // A winmail.dat that cannot be read stays the attachment it is.
    void brokenWinmailDatStaysAsItIs()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("w.eml"), "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n"
                                                           "--b\nContent-Type: application/ms-tnef; name=winmail.dat\n"
                                                           "Content-Disposition: attachment; filename=winmail.dat\n\nnot tnef at all\n--b--\n");
        auto attachments = item->GetAttachments();
        // Failed unpacking must neither throw nor lose the attachment, so the count is one and not
        // zero.
        QCOMPARE(attachments->Count(), 1);
        QCOMPARE(attachments->Item(1)->FileName(), QStringLiteral("winmail.dat"));
    }

    void maildirItemsAreReadFromCurAndNew()
    {
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("Inbox"));
        store.Write(QStringLiteral("Inbox/cur/2.b:2,S"), "Subject: seen\n\n");
        store.Write(QStringLiteral("Inbox/new/1.a"), "Subject: unseen\n\n");
        // A file in tmp/ is still being written by its deliverer, so it must not be counted,
        // though its name would sort before the others.
        store.Write(QStringLiteral("Inbox/tmp/0.x"), "Subject: being delivered\n\n");
        auto items = store.Folder(QStringLiteral("Inbox"))->GetItems();
        QCOMPARE(items->Count(), 2);
        // The item from new/ comes before the one from cur/, in the order of the file names 1.a
        // and 2.b, so the two directories are not simply listed one after the other with cur/
        // first.
        QCOMPARE(items->Item(1)->Text(Prop::Subject), QStringLiteral("unseen"));
        QCOMPARE(items->Item(2)->Text(Prop::Subject), QStringLiteral("seen"));
    }
};

// Without a GUI application object, as the unattended run and the benchmark tools read mail.
QTEST_GUILESS_MAIN(TestPimDirMail)
#include "tst_pimdir_mail.moc"
