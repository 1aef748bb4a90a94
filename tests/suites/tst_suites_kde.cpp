#include <QTest>
class TestSuiteskde : public QObject {
    Q_OBJECT
private slots:
    void Nothing() {}
};
QTEST_GUILESS_MAIN(TestSuiteskde)
#include "tst_suites_kde.moc"
