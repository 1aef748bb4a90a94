// Broken and hostile input: each file is read with what can be read or fails with a
// description that names it; none crashes or hangs.

#include "StoreFixture.h"
#include "sources/formats/Guards.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

// Reads every mail property; true when the item was read, false when it failed with an Error
// naming the file.
bool ReadsOrNamesTheFile(const StoreFixture& store, const QString& folder, const QString& path)
{
    // The item is opened inside the try as well, so a parse that fails counts the same as a
    // property or attachment that fails. Exceptions of other types pass through to the calling
    // test.
    try {
        auto item = store.ItemAt(folder);
        for (Prop prop : {Prop::SenderName, Prop::To, Prop::CC, Prop::Subject, Prop::Body})
            item->Text(prop);
        auto attachments = item->GetAttachments();
        for (int32_t i = 1; i <= attachments->Count(); ++i) {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            attachments->Item(i)->SaveAsFile(sink);
        }
        return true;
    } catch (const outlook::Error& e) {
        if (!e.Description().contains(path))
            qWarning("description without the path: %s", qPrintable(e.Description()));
        return false;
    }
}

// Builds depth multiparts, each the first part of the one around it, with boundaries b0 to
// b(depth-1) and no closing lines. Nested(3) declares b0 in the mail header, b1 and b2 in the
// loop, and puts the text under "--b2".
QByteArray Nested(int depth)
{
    QByteArray mail = "Subject: deep\nContent-Type: multipart/mixed; boundary=b0\n\n";
    for (int i = 1; i < depth; ++i)
        mail += "--b" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\n\n";
    return mail + "--b" + QByteArray::number(depth - 1) + "\nContent-Type: text/plain\n\nbottom\n";
}

}  // namespace

// QTest calls a slot once for each row of the slot of the same name ending in _data. QFETCH finds
// a column by name and type, so both slots must change together.
class TestPimDirGuards : public QObject {
    Q_OBJECT

private slots:
    void brokenMailIsReadAsFarAsItGoes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("subject");
        // The base64 text is 14 characters long: three whole groups of four and two characters
        // over. The multipart around it is not closed either.
        QTest::newRow("truncated base64")
            << QByteArray("Subject: cut\nContent-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nhi\n--x\n"
                          "Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQKJc")
            << QStringLiteral("cut");
        QTest::newRow("unterminated multipart")
            << QByteArray("Subject: open\nContent-Type: multipart/alternative; boundary=never\n\n--never\nContent-Type: text/plain\n\ntext\n")
            << QStringLiteral("open");
        QTest::newRow("header only, no line end") << QByteArray("Subject: only") << QStringLiteral("only");
        QTest::newRow("boundary missing") << QByteArray("Subject: nb\nContent-Type: multipart/mixed\n\nbody\n") << QStringLiteral("nb");
        QTest::newRow("nested 10000 deep") << Nested(10000) << QStringLiteral("deep");
        // Without a header line the subject is empty. QCOMPARE takes a null and an empty QString
        // as equal, so QString() stands for both.
        QTest::newRow("binary") << QByteArray(4096, '\xff') << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void brokenMailIsReadAsFarAsItGoes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, subject);
        StoreFixture store;
        store.Write(QStringLiteral("F/m.eml"), data);
        // Only true passes: for these rows even an Error that names the file is a failure.
        QVERIFY(ReadsOrNamesTheFile(store, QStringLiteral("F"), store.PathOf(QStringLiteral("F/m.eml"))));
        QCOMPARE(store.ItemAt(QStringLiteral("F"))->Text(Prop::Subject), subject);
    }

    void mailOf50MbIsReadWhole()
    {
        StoreFixture store;
        QByteArray mail = "Subject: big\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsee attached\n"
                          "--b\nContent-Type: application/octet-stream; name=big.bin\nContent-Transfer-Encoding: base64\n\n";
        // 57 bytes make 76 base64 characters without padding, 78 bytes with the line end, so lines
        // can be joined without a '=' in the middle of the data.
        const QByteArray line = QByteArray(57, 'z').toBase64() + "\r\n";  // CRLF as well
        // 37,000,000 / 57 gives 649,122 lines: 50,631,516 encoded bytes, just above the 50 MB
        // checked below, and 36,999,954 bytes once decoded.
        const int lines = 37 * 1000 * 1000 / 57;
        mail.reserve(mail.size() + lines * line.size() + 16);
        for (int i = 0; i < lines; ++i)
            mail += line;
        mail += "--b--\n";
        QVERIFY(mail.size() > 50 * 1000 * 1000);
        store.Write(QStringLiteral("F/big.eml"), mail);
        mail.clear();
        auto item = store.ItemAt(QStringLiteral("F"));
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("big"));
        auto attachment = item->GetAttachments()->Item(1);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        attachment->SaveAsFile(sink);
        // Equal sizes show that no line was lost and that the line ends were not decoded as data.
        QCOMPARE(sink.size(), qint64(lines) * 57);
    }

    void mailAboveTheLimitIsReadFromItsHeader()
    {
        StoreFixture store;
        store.Write(QStringLiteral("F/huge.eml"), "Subject: huge\nFrom: A <a@example.com>\n\nbody");
        QFile file(store.PathOf(QStringLiteral("F/huge.eml")));
        // One byte over the limit. The growth comes after the text, so the header stays intact at
        // the start.
        QVERIFY(file.resize(kMaxMailBytes + 1));  // sparse: no time spent writing it
        auto item = store.ItemAt(QStringLiteral("F"));
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("huge"));
        QCOMPARE(item->Text(Prop::SenderName), QStringLiteral("A"));
        // The word "body" stands near the start of the file, yet no body is given: above the limit
        // only the header is used.
        QCOMPARE(item->Text(Prop::Body), QString());
    }

    void softBreakAtTheEndOfAVCardDoesNotHang_data()
    {
        QTest::addColumn<QByteArray>("card");
        // Two values are special: null, where the card may also fail with an Error naming the
        // file, and "*", where the card must be read but its note is not compared.
        QTest::addColumn<QString>("note");
        // A '=' at the end of a quoted-printable line joins the next line to it. Here that would
        // be END:VCARD, and the card would lose its end.
        QTest::newRow("before END") << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nNOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\nEND:VCARD\r\n")
                                    << QStringLiteral("abc");
        // The first break is a real one and joins a and b. The second, with blanks after its '=',
        // stands before END:VCARD and must not swallow it.
        QTest::newRow("continued, then END") << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Doe;John\nNOTE;QUOTED-PRINTABLE:a=\nb=  \nEND:VCARD\n")
                                             << QStringLiteral("ab");
        QTest::newRow("at the end of the file") << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Doe;John\nNOTE;ENCODING=QUOTED-PRINTABLE:abc=")
                                                << QString();
        QTest::newRow("continued into the end of the file")
            << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Doe;John\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\nb") << QString();
        // Found by the fuzzer: the parser skips the empty line and runs on into END:VCARD.
        QTest::newRow("soft break over an empty line")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nNOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\n\n"
                          "END:E+NDG=QUOTED-PRINTABLE:abc=\r\nEND:VCARD\r\n")
            << QStringLiteral("*");
        QTest::newRow("unterminated card after a whole one")
            << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Doe;John\nNOTE:x\nEND:VCARD\nBEGIN:VCARD\nNOTE;QUOTED-PRINTABLE:a=\nb\n")
            << QStringLiteral("x");
    }
    void softBreakAtTheEndOfAVCardDoesNotHang()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, note);
        StoreFixture store;
        store.Write(QStringLiteral("C/x.vcf"), card);
        try {
            auto item = store.ItemAt(QStringLiteral("C"));
            QCOMPARE(item->Text(Prop::LastName), QStringLiteral("Doe"));
            if (note != QLatin1String("*"))
                QCOMPARE(item->Text(Prop::Body), note);
        } catch (const outlook::Error& e) {
            // An Error passes only for rows with a null note. "*" is not null, so that row has to
            // be read.
            QVERIFY2(note.isNull() && e.Description().contains(store.PathOf(QStringLiteral("C/x.vcf"))), qPrintable(e.Description()));
        }
    }

    void garbageIcsIsAnErrorNamingTheFile()
    {
        StoreFixture store;
        QByteArray garbage(8192, '\0');
        // 251 is prime and does not divide 7919, so 251 bytes in a row are all different: 0, 138,
        // 25 and so on. Each run makes the same garbage.
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = static_cast<char>((i * 7919) % 251);
        store.Write(QStringLiteral("K/bad.ics"), garbage);
        // A well-formed calendar with nothing in it has no item to give, so it is an error too.
        store.Write(QStringLiteral("K/empty.ics"), "BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n");
        // Fetched outside the try: a bad file must fail its own Item call, not the folder. In name
        // order bad.ics is 1 and empty.ics is 2.
        auto items = store.Folder(QStringLiteral("K"))->GetItems();
        for (int32_t i = 1; i <= 2; ++i) {
            try {
                items->Item(i);
                QFAIL("no error");
            } catch (const outlook::Error& e) {
                QVERIFY2(e.Description().contains(store.PathOf(i == 1 ? QStringLiteral("K/bad.ics") : QStringLiteral("K/empty.ics"))),
                         qPrintable(e.Description()));
            }
        }
    }

    void mimeShapeCountsNestingAndParts_data()
    {
        QTest::addColumn<QByteArray>("mail");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("parts");
        QTest::newRow("plain") << QByteArray("Content-Type: text/plain\n\nx\n") << 0 << 0;
        // The parts are counted by boundary lines, the closing one included: "--a b" twice and
        // "--a b--" once make 3. The boundary has a space in it and stands on a folded header
        // line.
        QTest::newRow("two parts") << QByteArray("Content-Type: multipart/mixed;\n boundary=\"a b\"\n\n--a b\n\nx\n--a b\n\ny\n--a b--\n") << 1 << 3;
        // "--i--" closes the inner multipart, so the one with boundary j opens at depth 2 again,
        // not 3. The six boundary lines are --o, --i, --i--, --o, --j and --o--.
        QTest::newRow("closed inner") << QByteArray("Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; boundary=i\n\n"
                                                    "--i\n\nx\n--i--\n--o\nContent-Type: multipart/related; boundary=j\n\n--j\n\ny\n--o--\n")
                                       << 2 << 6;
        // An enclosed message adds a level without a boundary line, so the depth grows while parts
        // stays 0.
        QTest::newRow("enclosed message") << QByteArray("Content-Type: message/rfc822\n\nContent-Type: message/rfc822\n\nhi\n") << 2 << 0;
        // Measuring stops at the first level above the limit. Each level after the first follows
        // one boundary line, so depth kMaxMimeDepth + 1 is met after kMaxMimeDepth of them.
        QTest::newRow("deep") << Nested(100) << kMaxMimeDepth + 1 << kMaxMimeDepth;
    }
    void mimeShapeCountsNestingAndParts()
    {
        QFETCH(QByteArray, mail);
        QFETCH(int, depth);
        QFETCH(int, parts);
        const MimeShape shape = MeasureMime(mail);
        QCOMPARE(shape.depth, depth);
        QCOMPARE(shape.parts, parts);
    }

    void textAfterTheLastCardIsCut_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("whole") << QByteArray("BEGIN:VCARD\nEND:VCARD\n") << QByteArray("BEGIN:VCARD\nEND:VCARD\n");
        QTest::newRow("no line end") << QByteArray("BEGIN:VCARD\nend:vcard") << QByteArray("BEGIN:VCARD\nend:vcard");
        // The line end after END:VCARD belongs to the card and is kept. Without an END, as in the
        // next row, nothing is left.
        QTest::newRow("trailing card") << QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:x") << QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n");
        QTest::newRow("none") << QByteArray("BEGIN:VCARD\nN:x\n") << QByteArray();
    }
    void textAfterTheLastCardIsCut()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(CutAfterLastCard(in), out);
    }

    void softBreaksAreClosedOnlyWhereTheCardEnds_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("untouched") << QByteArray("NOTE;QUOTED-PRINTABLE:a=\nb\nEND:VCARD\n") << QByteArray("NOTE;QUOTED-PRINTABLE:a=\nb\nEND:VCARD\n");
        // Only the '=' goes. The line end stays, so that END:VCARD remains a line of its own.
        QTest::newRow("before END") << QByteArray("NOTE;QUOTED-PRINTABLE:a=\r\nEND:VCARD\r\n") << QByteArray("NOTE;QUOTED-PRINTABLE:a\r\nEND:VCARD\r\n");
        QTest::newRow("before next card") << QByteArray("NOTE;QUOTED-PRINTABLE:a=\nBEGIN:VCARD\n") << QByteArray("NOTE;QUOTED-PRINTABLE:a\nBEGIN:VCARD\n");
        QTest::newRow("not quoted-printable") << QByteArray("NOTE:x=\nEND:VCARD\n") << QByteArray("NOTE:x=\nEND:VCARD\n");
        QTest::newRow("last line") << QByteArray("NOTE;ENCODING=QUOTED-PRINTABLE:a=") << QByteArray("NOTE;ENCODING=QUOTED-PRINTABLE:a");
    }
    void softBreaksAreClosedOnlyWhereTheCardEnds()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(CloseVCardSoftBreaks(in), out);
    }

    void searchIgnoresLetterCaseOnly_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("found");
        QTest::newRow("lower") << QByteArray("text/calendar") << true;
        QTest::newRow("mixed") << QByteArray("TEXT/CaLeNdAr; method=REQUEST") << true;
        QTest::newRow("cut short") << QByteArray("text/calenda") << false;
        // These control bytes share their low five bits with letters, as 0x01 does with 'a'
        // (0x61). A search that folds case by masking bits alone would take them for the word.
        QTest::newRow("other bytes") << QByteArray("c\x01lendar, \x03\x01\x0c\x05\x0e\x04\x01\x12") << false;
        // Searched a piece at a time: a word across two pieces, and one at the very end.
        QTest::newRow("across pieces") << QByteArray(4093, 'x') + "CALENDAR" << true;
        QTest::newRow("at the end") << QByteArray(8192, 'x') + "calendar" << true;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void searchIgnoresLetterCaseOnly()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, found);
        QCOMPARE(ContainsNoCase(data, "calendar"), found);
    }

    // The filters compare names in upper case: every letter of a name, z included, must be
    // raised, and a group's prefix dropped.
    void contentLinesAreKeptByTheirNameInUpperCase_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("lower") << QByteArray("tel:1\n") << QByteArray("TEL");
        QTest::newRow("mixed with parameters")
            << QByteArray("Dtstart;Tzid=X:20260101T000000\n") << QByteArray("DTSTART");
        QTest::newRow("a and z") << QByteArray("tzid:Europe/Amsterdam\n") << QByteArray("TZID");
        QTest::newRow("only z") << QByteArray("x-zz:1\n") << QByteArray("X-ZZ");
        QTest::newRow("group") << QByteArray("item1.adr:;;Quay 1\n") << QByteArray("ADR");
        QTest::newRow("no value") << QByteArray("end\n") << QByteArray("END");
    }
    void contentLinesAreKeptByTheirNameInUpperCase()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, name);
        QByteArrayList seen;
        // The added line must be offered under its upper-case name and then dropped, so each row
        // tests both answers of the filter.
        const QByteArray kept = KeepContentLines(line + "other:x\n", [&](const QByteArray& upper, const QByteArray&) {
            seen << upper;
            return upper == name;
        });
        QCOMPARE(seen, (QByteArrayList{name, "OTHER"}));
        QCOMPARE(kept, line);
    }
};

QTEST_MAIN(TestPimDirGuards)
#include "tst_pimdir_guards.moc"
