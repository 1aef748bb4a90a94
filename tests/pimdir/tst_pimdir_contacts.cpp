// Contacts from vCard files: the thirty properties of the contact record, groups, vCard 2.1
// quoted-printable text and folded lines.

#include "StoreFixture.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

// The order of the lines matters to the tests. The preferred business number is the last of three
// and the preferred e-mail address the second of two, so a reader that takes the first match
// fails. The note holds an escaped line break and is folded inside the word project, which only
// comes out whole if the fold's space is dropped.
const QByteArray kFull =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Marta Kowalczyk\r\nN:Kowalczyk;Marta;Anna;;\r\n"
    "ORG:Lindenhoff Engineering;Harbour Projects\r\n"
    "TEL;TYPE=HOME,VOICE:+31 15 555 0101\r\nTEL;TYPE=CELL:+31 6 5550 1234\r\nTEL;TYPE=WORK,VOICE:+31 10 555 0142\r\n"
    "TEL;TYPE=WORK:+31 10 555 0000\r\nTEL;TYPE=WORK,VOICE,PREF:+31 10 555 0143\r\n"
    "TEL;TYPE=HOME,FAX:+31 15 555 0199\r\nTEL;TYPE=WORK,FAX:+31 10 555 0199\r\n"
    "EMAIL;TYPE=INTERNET:marta@kowalczyk.example\r\nEMAIL;TYPE=INTERNET,PREF:marta.kowalczyk@lindenhoff.example\r\n"
    "ADR;TYPE=HOME:;;Lindelaan 8;Delft;Zuid-Holland;2611 CD;Netherlands\r\n"
    "ADR;TYPE=WORK:Postbus 12;Building C;Havenstraat 12;Rotterdam;ZH;3011 AB;Netherlands\r\n"
    "URL;TYPE=HOME:https://marta.example\r\nURL;TYPE=WORK:https://lindenhoff.example\r\n"
    "CATEGORIES:Harbour,Clients\r\nBDAY:1984-06-21\r\n"
    "NOTE:Prefers calls before 11:00.\\nLeads the harbour pro\r\n ject.\r\nREV:20260105T093000Z\r\nEND:VCARD\r\n";

}  // namespace

// Each test writes a card into a new store and reads it back, so results do not depend on the
// order of the tests. The times taken from REV are in UTC and are expected in local time, which
// has to be Amsterdam's.
class TestPimDirContacts : public QObject {
    Q_OBJECT

private slots:
    void fullCardGivesEveryContactProperty_data()
    {
        // The property travels as an int, a type QTest can store in a column without a metatype
        // declaration for Prop, and is cast back in the test.
        QTest::addColumn<int>("prop");
        QTest::addColumn<QString>("value");
        // Names each row after its property, so a failure tells which one is wrong. The values are
        // UTF-8 literals.
        auto row = [](Prop prop, const char* value) {
            QTest::newRow(qPrintable(outlook::PropName(prop))) << int(prop) << QString::fromUtf8(value);
        };
        // Built from the parts of N as last name, comma, first and middle name. FN, which reads
        // Marta Kowalczyk, is not used when N is there.
        row(Prop::FileAs, "Kowalczyk, Marta Anna");
        row(Prop::HomeTelephoneNumber, "+31 15 555 0101");
        row(Prop::MobileTelephoneNumber, "+31 6 5550 1234");
        row(Prop::BusinessTelephoneNumber, "+31 10 555 0143");  // the preferred one
        row(Prop::LastName, "Kowalczyk");
        row(Prop::MiddleName, "Anna");
        row(Prop::FirstName, "Marta");
        // No line of the card gives initials. They are made from the first, middle and last name,
        // in that order, with a full stop after each.
        row(Prop::Initials, "M.A.K.");
        row(Prop::HomeFaxNumber, "+31 15 555 0199");
        row(Prop::HomeAddressStreet, "Lindelaan 8");
        row(Prop::HomeAddressPostalCode, "2611 CD");
        row(Prop::HomeAddressCity, "Delft");
        row(Prop::HomeAddressState, "Zuid-Holland");
        row(Prop::HomeAddressCountry, "Netherlands");
        row(Prop::PersonalHomePage, "https://marta.example");
        // The address marked PREF comes first although it is second in the file; the other one
        // moves to Email2Address.
        row(Prop::Email1Address, "marta.kowalczyk@lindenhoff.example");
        row(Prop::Email2Address, "marta@kowalczyk.example");
        row(Prop::CompanyName, "Lindenhoff Engineering");
        row(Prop::Department, "Harbour Projects");
        row(Prop::BusinessFaxNumber, "+31 10 555 0199");
        // ADR lists the post office box, then the extended address, then the street. The street
        // goes on the first line and the extended address below it, while the box has a property
        // of its own.
        row(Prop::BusinessAddressStreet, "Havenstraat 12\nBuilding C");
        row(Prop::BusinessAddressCity, "Rotterdam");
        row(Prop::BusinessAddressState, "ZH");
        row(Prop::BusinessAddressCountry, "Netherlands");
        row(Prop::BusinessAddressPostalCode, "3011 AB");
        row(Prop::BusinessAddressPostOfficeBox, "Postbus 12");
        row(Prop::BusinessHomePage, "https://lindenhoff.example");
        row(Prop::Categories, "Harbour, Clients");
        row(Prop::Body, "Prefers calls before 11:00.\nLeads the harbour project.");
    }
    // The card is read again for every row. The two dates are not in the table, whose value column
    // holds text, so they are checked each time.
    void fullCardGivesEveryContactProperty()
    {
        QFETCH(int, prop);
        QFETCH(QString, value);
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("m.vcf"), kFull);
        QCOMPARE(item->ClassName(), QStringLiteral("ContactItem"));
        QCOMPARE(item->Text(static_cast<Prop>(prop)), value);
        QCOMPARE(item->Date(Prop::Birthday), Local(1984, 6, 21));
        // REV is 09:30 in UTC, which is 10:30 local time in January.
        QCOMPARE(item->Date(Prop::LastModificationTime), Local(2026, 1, 5, 10, 30));
    }

    void cardWithANameOnlyGivesEmptyFieldsAndNoBirthday()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("n.vcf"), "BEGIN:VCARD\nVERSION:3.0\nFN:Harbour Master\nEND:VCARD\n");
        // Without N the FN text is used as it stands. It is not split into names either, so
        // LastName, FirstName and Initials stay empty below.
        QCOMPARE(item->Text(Prop::FileAs), QStringLiteral("Harbour Master"));
        for (Prop prop : {Prop::HomeTelephoneNumber, Prop::LastName, Prop::FirstName, Prop::Initials, Prop::Email1Address,
                          Prop::Email2Address, Prop::CompanyName, Prop::HomeAddressStreet, Prop::BusinessAddressPostOfficeBox,
                          Prop::PersonalHomePage, Prop::Categories, Prop::Body})
            QCOMPARE(item->Text(prop), QString());
        QCOMPARE(item->Date(Prop::Birthday), outlook::NoDate());
        QCOMPARE(item->Date(Prop::Birthday).date().year(), 4501);
    }

    // Address books write a birthday whose year the user did not give without one; it is read
    // in the year 1604, as address books mark a birthday without a year, not as year -1 or 0.
    void birthdayWithoutAYear_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QDateTime>("birthday");
        QTest::newRow("vCard 3, dashes") << QByteArray("BDAY:--03-15") << Local(1604, 3, 15);
        QTest::newRow("vCard 4, no dashes") << QByteArray("BDAY:--0315") << Local(1604, 3, 15);
        // 1604 is a leap year, so 29 February exists in it; in a year such as 1603 the date would
        // be invalid.
        QTest::newRow("29 February") << QByteArray("BDAY:--02-29") << Local(1604, 2, 29);
        // Here the file gives 1604 itself and marks it as omitted, so the result must equal that
        // of the forms with dashes.
        QTest::newRow("the year marked as omitted") << QByteArray("BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15") << Local(1604, 3, 15);
        QTest::newRow("with a year") << QByteArray("BDAY:1984-03-15") << Local(1984, 3, 15);
    }
    void birthdayWithoutAYear()
    {
        QFETCH(QByteArray, line);
        QFETCH(QDateTime, birthday);
        StoreFixture store;
        // The table's lines have no newline at the end, so it is added here before END:VCARD.
        auto item = store.ReadOne(QStringLiteral("b.vcf"), "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\n" + line + "\nEND:VCARD\n");
        QCOMPARE(item->Date(Prop::Birthday), birthday);
    }

    // A number, address or page without a type goes to the home fields and leaves the business
    // ones empty. A fax without a place is the exception: it counts as a business fax.
    void untypedNumberAddressAndPageCountAsHome()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("u.vcf"),
                                  "BEGIN:VCARD\nVERSION:3.0\nFN:X\nN:X;;;;\nTEL:123\nTEL;TYPE=FAX:456\n"
                                  "ADR:;;Kade 1;Vlissingen;;4381;NL\nURL:https://x.example\nEND:VCARD\n");
        QCOMPARE(item->Text(Prop::HomeTelephoneNumber), QStringLiteral("123"));
        QCOMPARE(item->Text(Prop::BusinessFaxNumber), QStringLiteral("456"));
        QCOMPARE(item->Text(Prop::HomeAddressCity), QStringLiteral("Vlissingen"));
        QCOMPARE(item->Text(Prop::PersonalHomePage), QStringLiteral("https://x.example"));
        QCOMPARE(item->Text(Prop::BusinessHomePage), QString());
    }

    void quotedPrintableVCard21WithNonAscii()
    {
        StoreFixture store;
        // Version 2.1 writes types bare, as in TEL;WORK;VOICE, without TYPE=. The = at the end of
        // the NOTE line is a soft break that joins the next line to it, and =C3=85 is the two
        // bytes of Å in UTF-8. N has only two of its five parts, so the rest must read as empty.
        auto item = store.ReadOne(QStringLiteral("q.vcf"),
                                  "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=C3=85kesson;Bj=C3=B6rn\r\n"
                                  "TEL;WORK;VOICE:+46 8 555 0177\r\nORG:Zeewind\r\n"
                                  "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9 on the quay=0D=0A=\r\nevery Friday\r\n"
                                  "END:VCARD\r\n");
        QCOMPARE(item->Text(Prop::LastName), QStringLiteral("Åkesson"));
        QCOMPARE(item->Text(Prop::FirstName), QStringLiteral("Björn"));
        QCOMPARE(item->Text(Prop::FileAs), QStringLiteral("Åkesson, Björn"));
        // With no middle name there is no gap or extra full stop, and the first letter is taken as
        // a character, not as a byte of its UTF-8 form.
        QCOMPARE(item->Text(Prop::Initials), QStringLiteral("B.Å."));
        QCOMPARE(item->Text(Prop::BusinessTelephoneNumber), QStringLiteral("+46 8 555 0177"));
        // The encoded =0D=0A stays a carriage return and newline, unlike the escaped line break of
        // version 3.0, which becomes a newline alone.
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("Café on the quay\r\nevery Friday"));
    }

    // The first card has no N and the second has Team as its last name alone. Both must file as
    // Team, with no comma after it.
    void groupCardsAreDistributionLists_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::newRow("vCard 4") << QByteArray("BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Team\nMEMBER:mailto:a@example.com\nEND:VCARD\n");
        QTest::newRow("Apple") << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Team\nN:Team;;;;\nX-ADDRESSBOOKSERVER-KIND:group\nEND:VCARD\n");
    }
    void groupCardsAreDistributionLists()
    {
        QFETCH(QByteArray, card);
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("g.vcf"), card);
        QCOMPARE(item->ClassName(), QStringLiteral("DistListItem"));
        QCOMPARE(item->Text(Prop::FileAs), QStringLiteral("Team"));
    }

    void fileWithoutACardIsAnErrorNamingIt()
    {
        StoreFixture store;
        // Written with Write into a folder of a known name, because the check below needs the
        // file's full path and ReadOne picks the folder itself.
        store.Write(QStringLiteral("C/empty.vcf"), "not a card\n");
        try {
            store.ItemAt(QStringLiteral("C"));
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            // Checking for the full path also rules out the fixture's own error for a missing
            // folder, which names only the folder.
            QVERIFY2(e.Description().contains(store.PathOf(QStringLiteral("C/empty.vcf"))), qPrintable(e.Description()));
        }
    }
};

QTEST_MAIN(TestPimDirContacts)
#include "tst_pimdir_contacts.moc"
