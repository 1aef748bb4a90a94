#include "export/ItemCache.h"

#include <QLibrary>
#include <QtTest>

using namespace tw;

class TestItemCache : public QObject {
    Q_OBJECT

private slots:
    // A run in the window loads more of the KDE libraries than one without, and a run loads the
    // winmail reader only at the first winmail.dat: the fingerprint stays what it was, so that
    // neither throws the other's cache away.
    void fingerprintIgnoresLibrariesLoadedLater()
    {
        const QByteArray before = ItemCacheFingerprint(true);
        QLibrary tnef(QStringLiteral("KF5Tnef"), 5);
        QVERIFY2(tnef.load(), qPrintable(tnef.errorString()));
        QCOMPARE(ItemCacheFingerprint(true), before);
        QVERIFY(ItemCacheFingerprint(false) != before);
    }
};

QTEST_GUILESS_MAIN(TestItemCache)
#include "tst_itemcache.moc"
