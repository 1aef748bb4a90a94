// Evolution's data as Evolution Data Server wrote it (fixtures/evolution, made by
// make-evolution-fixture.sh), found from its places and read as the program reads stores.

#include "sources/OpenStores.h"
#include "sources/suites/Database.h"
#include "sources/suites/KeyFile.h"
#include "sources/suites/Suites.h"
#include "tests/pimdir/StoreFixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using tw::outlook::Prop;
using tw::pimdir::test::DescribeFolders;
using tw::pimdir::test::Local;

class TestSuitesEvolution : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    QString Data() const { return home_.filePath(QStringLiteral(".local/share/evolution")); }

    // The fixture's home copied whole, so that a test may change it.
    void CopyFixture(const QString& to)
    {
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TIDEWELL_SUITE_FIXTURES "/evolution/."), to});
        QVERIFY(copy.waitForFinished());
        QCOMPARE(copy.exitCode(), 0);
    }

    static QStringList Describe(const QStringList& paths)
    {
        QStringList out;
        DescribeFolders(*tw::outlook::OpenStores(paths)->SessionFolders(), QString(), out);
        return out;
    }

    std::unique_ptr<tw::outlook::Item> ItemOf(const QString& folder, int index)
    {
        auto store = tw::outlook::OpenStores({Data()})->SessionFolders()->Item(1);
        return store->GetFolders()->Item(folder)->GetItems()->Item(index);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        CopyFixture(home_.path());
    }

    void FindsEveryFolderNamedAsEvolutionNamesIt()
    {
        const QStringList expected{
            QStringLiteral("\\Evolution kind=0 items=0"),
            QStringLiteral("\\Evolution\\On This Computer kind=0 items=1"),
            QStringLiteral("\\Evolution\\On This Computer\\Sent kind=0 items=1"),
            QStringLiteral("\\Evolution\\Personal (Contacts) kind=2 items=3"),
            QStringLiteral("\\Evolution\\Suppliers kind=2 items=1"),
            QStringLiteral("\\Evolution\\Personal (Calendar) kind=1 items=3"),
            QStringLiteral("\\Evolution\\Personal (Tasks) kind=3 items=2"),
            QStringLiteral("\\Evolution\\Personal (Memos) kind=4 items=1"),
        };
        QCOMPARE(Describe({Data()}), expected);
    }
};

QTEST_GUILESS_MAIN(TestSuitesEvolution)
#include "tst_suites_evolution.moc"
