// A close asked for by a signal (SIGTERM from `systemctl --user stop`, Ctrl+C, a log-out) while a
// start-up question is open: the question ends, the shutdown saves the profile, and the program
// ends before its event loop would ever run, instead of showing the window and later skipping
// the save.

#include "app/TermClose.h"
#include "app/frmMain.h"
#include "support/MemorySource.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tw;

namespace {

// A question that is still open when the signal comes: its modal loop runs the events (the
// signal's close among them) before the user's answer, which is the cautious one.
class SignalledUi final : public Ui {
public:
    int questions = 0;

    MsgAnswer MsgBox(const QString&, MsgButtons buttons, MsgIcon, const QString&) override
    {
        Interrupt();
        return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::OK;
    }
    QString InputBox(const QString&, const QString&, const QString&) override
    {
        Interrupt();
        return {};
    }
    std::optional<SaveFileChoice> SaveFileDialog(const SaveFileRequest&) override { return std::nullopt; }
    void DoEvents() override { QCoreApplication::processEvents(); }

private:
    void Interrupt()
    {
        if (questions++ == 0)
            std::raise(SIGTERM);
        QCoreApplication::processEvents();
    }
};

}  // namespace

class TestStartupClose : public QObject {
    Q_OBJECT

private slots:
    // The relink question of a profile without folders, and the first run's question.
    void signalDuringAStartupQuestion_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("section");  // the profile section the save writes
        QTest::newRow("relink question") << QStringList{QStringLiteral("Work")} << QStringLiteral("Profile_Work");
        QTest::newRow("first run") << QStringList() << QStringLiteral("Profile_");
    }
    void signalDuringAStartupQuestion()
    {
        QFETCH(QStringList, profiles);
        QFETCH(QString, section);
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        for (const QString& name : profiles)
            store.WriteSetting(QStringLiteral("Profiles"), name, QString());
        ProgramState state;
        SignalledUi ui;
        const FixedClock clock(QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
        auto source = std::make_shared<memory::MemoryApplication>();
        source->AddStore(QStringLiteral("Personal Folders")).AddFolder(QStringLiteral("Inbox"), ItemKind::Mail);
        frmMain main(state, ui, store, [source] { return source; }, clock, MakeExportBin, Command{});
        CloseOnTermSignals(main);
        QSignalSpy ended(&main, &frmMain::Ended);

        main.Load();

        QVERIFY(ui.questions >= 1);
        QVERIFY(main.HasEnded());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(main.ExitCode(), 0);
        // The shutdown saved: the profile's options and the last profile's name are stored.
        QCOMPARE(store.ReadSetting(section, QStringLiteral("AttSize"), QStringLiteral("<none>")), QStringLiteral("50"));
        QCOMPARE(store.ReadSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("<none>")),
                 profiles.value(0));
        QVERIFY(!main.isVisible());
    }
};

QTEST_MAIN(TestStartupClose)
#include "tst_startupclose.moc"
