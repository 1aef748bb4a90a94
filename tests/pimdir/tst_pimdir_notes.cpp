// Notes from plain-text and Markdown files.

#include "StoreFixture.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

class TestPimDirNotes : public QObject {
    Q_OBJECT

private slots:
    void firstLineIsTheSubject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("text") << QStringLiteral("a.txt") << QByteArray("Boat checklist\nFuel\n") << QStringLiteral("Boat checklist")
                              << QStringLiteral("Boat checklist\nFuel\n");
        QTest::newRow("CRLF") << QStringLiteral("b.txt") << QByteArray("Title \r\nline\r\n") << QStringLiteral("Title") << QStringLiteral("Title \nline\n");
        QTest::newRow("markdown heading") << QStringLiteral("c.md") << QByteArray("## Ideas\n- tide clock\n") << QStringLiteral("Ideas")
                                          << QStringLiteral("## Ideas\n- tide clock\n");
        QTest::newRow("hash in text") << QStringLiteral("d.txt") << QByteArray("# not a heading here") << QStringLiteral("# not a heading here")
                                      << QStringLiteral("# not a heading here");
        QTest::newRow("UTF-8 with mark") << QStringLiteral("e.txt") << QByteArray("\xef\xbb\xbfK\xc3\xb6nnen") << QStringLiteral("Können")
                                         << QStringLiteral("Können");
        QTest::newRow("Windows-1252") << QStringLiteral("f.txt") << QByteArray("Caf\xe9 \x80 5") << QStringLiteral("Café € 5")
                                      << QStringLiteral("Café € 5");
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

    void timesComeFromTheFile()
    {
        StoreFixture store;
        store.Write(QStringLiteral("N/a.txt"), "x");
        const QDateTime stamp = Local(2026, 5, 6, 7, 8);
        QFile file(store.PathOf(QStringLiteral("N/a.txt")));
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
