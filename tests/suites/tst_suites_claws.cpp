#include <QTest>
class TestSuitesclaws : public QObject {
    Q_OBJECT
private slots:
    void Nothing() {}
};
QTEST_GUILESS_MAIN(TestSuitesclaws)
#include "tst_suites_claws.moc"
