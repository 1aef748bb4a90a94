// Notes from plain-text and Markdown files.

#include "StoreFixture.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

// Writes text, Markdown and Maildir files through a StoreFixture and reads them back as store
// items, checking class, subject, body and dates. The data-driven test turns each row into one
// file, which ReadOne writes and opens in a single call; the other tests write their files first
// and then open the folder or item by its path. Each test function builds its own StoreFixture, so
// none depends on what another has written.
class TestPimDirNotes : public QObject {
    Q_OBJECT

private slots:
    void firstLineIsTheSubject_data()
    {
        // QFETCH in the test function looks these columns up by name and type, so a renamed or
        // retyped column has to be changed in both functions.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("text") << QStringLiteral("a.txt") << QByteArray("Boat checklist\nFuel\n") << QStringLiteral("Boat checklist")
                              << QStringLiteral("Boat checklist\nFuel\n");
        // The two outputs treat white space differently: from "Title \r\n" the subject drops the
        // blank at the end, while the body keeps it and only turns CRLF into LF.
        QTest::newRow("CRLF") << QStringLiteral("b.txt") << QByteArray("Title \r\nline\r\n") << QStringLiteral("Title") << QStringLiteral("Title \nline\n");
        // The marks go from the subject alone, and only for a .md file: the next row begins with a
        // hash in a .txt file and keeps it in the subject as well.
        QTest::newRow("markdown heading") << QStringLiteral("c.md") << QByteArray("## Ideas\n- tide clock\n") << QStringLiteral("Ideas")
                                          << QStringLiteral("## Ideas\n- tide clock\n");
        QTest::newRow("hash in text") << QStringLiteral("d.txt") << QByteArray("# not a heading here") << QStringLiteral("# not a heading here")
                                      << QStringLiteral("# not a heading here");
        // EF BB BF is the UTF-8 byte order mark; it may show up neither in the subject nor in the
        // body.
        QTest::newRow("UTF-8 with mark") << QStringLiteral("e.txt") << QByteArray("\xef\xbb\xbfK\xc3\xb6nnen") << QStringLiteral("Können")
                                         << QStringLiteral("Können");
        // A lone E9 followed by a blank is not valid UTF-8, so the text has to be read as
        // Windows-1252, where E9 is é and 80 is the euro sign.
        QTest::newRow("Windows-1252") << QStringLiteral("f.txt") << QByteArray("Caf\xe9 \x80 5") << QStringLiteral("Café € 5")
                                      << QStringLiteral("Café € 5");
        // A file without a byte is still one note, with empty texts, and no error.
        QTest::newRow("empty") << QStringLiteral("g.txt") << QByteArray() << QString() << QString();
    }
    void firstLineIsTheSubject()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        StoreFixture store;
        auto item = store.ReadOne(name, data);
        QCOMPARE(item->ClassName(), QStringLiteral("NoteItem"));
        QCOMPARE(item->Text(Prop::Subject), subject);
        QCOMPARE(item->Text(Prop::Body), body);
    }

    // KDE keeps notes as a Maildir of messages: the subject is the note's title, the text
    // part its text (an HTML note read as text), the Date when it was written.
    void kdeNotesMaildirIsANotesFolder()
    {
        StoreFixture store;
        store.MakeMaildir(QStringLiteral("notes/5d3a"));
        // The shared header has neither a Content-Type nor the blank line that ends a header; each
        // message below adds both, then its text.
        const QByteArray head = "Subject: Shopping\nDate: Mon, 05 Jan 2026 10:03:00 +0100\nFrom: \n"
                                "X-Akonotes-LastModified: Tue, 06 Jan 2026 09:00:00 +0100\nX-Akonotes-UID: 9f1c\n"
                                "X-Akonotes-Classification: Public\nMIME-Version: 1.0\n";
        store.Write(QStringLiteral("notes/5d3a/cur/1767600000.R1.host:2,S"),
                    head + "Content-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: quoted-printable\n\nRope\nPaint =C3=A9maille\n");
        // QByteArray(head) makes a copy, because replace changes the array it is called on. This
        // message lies in new/ and the first in cur/, and both must be counted.
        store.Write(QStringLiteral("notes/5d3a/new/1767700000.R2.host"),
                    QByteArray(head).replace("Shopping", "Hull") + "Content-Type: text/html; charset=\"utf-8\"\n\n<html><body><p>Paint the <b>hull</b></p></body></html>\n");
        auto folder = store.Folder(QStringLiteral("notes\\5d3a"));
        QCOMPARE(folder->DefaultItemType(), ItemKind::Note);
        auto items = folder->GetItems();
        QCOMPARE(items->Count(), 2);
        auto note = items->Item(1);
        QCOMPARE(note->ClassName(), QStringLiteral("NoteItem"));
        QCOMPARE(note->Text(Prop::Subject), QStringLiteral("Shopping"));
        // The bytes =C3=A9 decode to one é in UTF-8, and the newline that ends the message is not
        // part of the body.
        QCOMPARE(note->Text(Prop::Body), QStringLiteral("Rope\nPaint émaille"));
        // The time is that of the Date header, not of X-Akonotes-LastModified, which lies a day
        // later.
        QCOMPARE(note->Date(Prop::CreationTime), Local(2026, 1, 5, 10, 3));
        QCOMPARE(items->Item(2)->Text(Prop::Subject), QStringLiteral("Hull"));
        QCOMPARE(items->Item(2)->Text(Prop::Body), QStringLiteral("Paint the hull"));
        // A Maildir of mail stays one.
        store.MakeMaildir(QStringLiteral("Inbox"));
        store.Write(QStringLiteral("Inbox/cur/1.R1.host:2,S"), "From: a@example.com\nSubject: s\n\nbody\n");
        QCOMPARE(store.Folder(QStringLiteral("Inbox"))->DefaultItemType(), ItemKind::Mail);
    }

    void timesComeFromTheFile()
    {
        StoreFixture store;
        store.Write(QStringLiteral("N/a.txt"), "x");
        const QDateTime stamp = Local(2026, 5, 6, 7, 8);
        QFile file(store.PathOf(QStringLiteral("N/a.txt")));
        // The time can be set only on an open file. ReadWrite leaves the content in place, where
        // WriteOnly alone would empty the file.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        auto item = store.ItemAt(QStringLiteral("N"));
        QCOMPARE(item->Date(Prop::LastModificationTime), stamp);
        // The birth time where the file system keeps one, else the modification time.
        QVERIFY(item->Date(Prop::CreationTime).isValid());
        QVERIFY(item->Date(Prop::CreationTime) != outlook::NoDate());
    }
};

QTEST_MAIN(TestPimDirNotes)
#include "tst_pimdir_notes.moc"
