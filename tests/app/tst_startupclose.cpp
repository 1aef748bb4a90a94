// A close asked for by a signal (SIGTERM from `systemctl --user stop`, Ctrl+C, a log-out) while a
// start-up question is open: the question ends, the shutdown saves the profile, and the program
// ends before its event loop would ever run, instead of showing the window and later skipping
// the save.

#include "app/QtUi.h"
#include "app/TermClose.h"
#include "app/frmMain.h"
#include "support/MemorySource.h"
#include "support/ScriptedUi.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <csignal>
#include <unistd.h>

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

// The first box of the start-up up on the display: a SIGTERM to the process, as `systemctl --user
// stop` sends it. A box still open ten seconds later fails the case instead of hanging it.
class SignalWhenABoxIsUp {
public:
    SignalWhenABoxIsUp()
    {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (signalled_ || !QApplication::activeModalWidget())
                return;
            boxTitle = QApplication::activeModalWidget()->windowTitle();
            signalled_ = true;
            ::kill(::getpid(), SIGTERM);
        });
        poll_.start();
        watchdog_.setInterval(10000);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            while (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                stillOpen << box->windowTitle();
                box->done(QDialog::Rejected);
            }
        });
        watchdog_.start();
    }

    bool Signalled() const { return signalled_; }

    QString boxTitle;       // the box the signal came to
    QStringList stillOpen;  // the boxes the watchdog had to end

private:
    QTimer poll_;
    QTimer watchdog_;
    bool signalled_ = false;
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

    // The real boxes on the display, no answer simulated: the signal ends the box it comes to and
    // every one the way out still opens, and the program ends with the profile saved.
    void signalEndsTheRealBoxes_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<bool>("noData");  // the link finds no store at all
        QTest::addColumn<QString>("box");  // the title of the box the signal comes to
        QTest::addColumn<QString>("section");
        QTest::newRow("relink question") << QStringList{QStringLiteral("Work")} << false << QStringLiteral("Relink")
                                         << QStringLiteral("Profile_Work");
        QTest::newRow("first run") << QStringList() << false << QStringLiteral("Profile") << QStringLiteral("Profile_");
        QTest::newRow("no data") << QStringList() << true << QStringLiteral("Init Outlook")
                                 << QStringLiteral("Profile_");
    }
    void signalEndsTheRealBoxes()
    {
        QFETCH(QStringList, profiles);
        QFETCH(bool, noData);
        QFETCH(QString, box);
        QFETCH(QString, section);
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        for (const QString& name : profiles)
            store.WriteSetting(QStringLiteral("Profiles"), name, QString());
        ProgramState state;
        QtUi ui;
        const FixedClock clock(QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
        auto source = std::make_shared<memory::MemoryApplication>();
        source->AddStore(QStringLiteral("Personal Folders")).AddFolder(QStringLiteral("Inbox"), ItemKind::Mail);
        const ApplicationFactory factory = [source, noData]() -> std::shared_ptr<outlook::Application> {
            if (noData)
                throw outlook::NoStoreError(QStringLiteral("No data source was found."));
            return source;
        };
        frmMain main(state, ui, store, factory, clock, MakeExportBin, Command{});
        CloseOnTermSignals(main);
        const SignalWhenABoxIsUp signal;

        main.Load();

        QVERIFY(signal.Signalled());
        QCOMPARE(signal.boxTitle, box);
        QCOMPARE(signal.stillOpen, QStringList());
        QVERIFY(main.HasEnded());
        QCOMPARE(main.ExitCode(), 0);
        QCOMPARE(store.ReadSetting(section, QStringLiteral("AttSize"), QStringLiteral("<none>")), QStringLiteral("50"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A SIGTERM at the end of an unattended start-up (the service stopped while the program
    // starts), which links at once: the close goes first, nothing is linked or exported, and the
    // run fails instead of ending as a success that did nothing.
    void signalBeforeAnUnattendedLink()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        store.WriteSetting(QStringLiteral("Profiles"), QStringLiteral("Work"), QString());
        const QString section = QStringLiteral("Profile_Work");
        store.WriteSetting(section, QStringLiteral("\\Personal Folders"), QStringLiteral("True"));
        store.WriteSetting(section, QStringLiteral("\\Personal Folders_ITEMTYPE"), QStringLiteral("TODAY"));
        store.WriteSetting(section, QStringLiteral("\\Personal Folders\\Inbox"), QStringLiteral("True"));
        store.WriteSetting(section, QStringLiteral("\\Personal Folders\\Inbox_ITEMTYPE"), QStringLiteral("MAIL"));
        store.WriteSetting(section, QStringLiteral("SyncPath"), dir.path() + QLatin1Char('/'));
        ProgramState state;
        test::ScriptedUi ui;
        ui.OnDoEvents([] { QCoreApplication::processEvents(); });
        const FixedClock clock(QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
        int links = 0;
        auto source = std::make_shared<memory::MemoryApplication>();
        source->AddStore(QStringLiteral("Personal Folders"))
            .AddFolder(QStringLiteral("Inbox"), ItemKind::Mail)
            .AddItem(QStringLiteral("MailItem"));
        const ApplicationFactory factory = [source, &links] {
            ++links;
            return source;
        };
        frmMain main(state, ui, store, factory, clock, MakeExportBin, ParseCommandLine(QStringLiteral("/export /close")));
        main.SetUnattended(true);
        CloseOnTermSignals(main);
        QSignalSpy ended(&main, &frmMain::Ended);
        main.Load();
        QVERIFY(!main.HasEnded());

        std::raise(SIGTERM);
        QVERIFY(ended.wait(5000));

        QCOMPARE(links, 0);
        QVERIFY(!state.OutlookApp);
        QCOMPARE(main.ExitCode(), 1);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Work.twf"))));
        QVERIFY(!main.Timer1->isActive());
    }

    // A SIGTERM while an export started in the window runs: the export stops, no "Export was NOT
    // succesfull" box waits for a person, and the program ends after the save.
    void signalDuringAWindowExport()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        store.WriteSetting(QStringLiteral("Profiles"), QStringLiteral("Work"), QString());
        const QString section = QStringLiteral("Profile_Work");
        store.WriteSetting(section, QStringLiteral("\\Personal Folders"), QStringLiteral("True"));
        store.WriteSetting(section, QStringLiteral("\\Personal Folders_ITEMTYPE"), QStringLiteral("TODAY"));
        store.WriteSetting(section, QStringLiteral("\\Personal Folders\\Inbox"), QStringLiteral("True"));
        store.WriteSetting(section, QStringLiteral("\\Personal Folders\\Inbox_ITEMTYPE"), QStringLiteral("MAIL"));
        ProgramState state;
        test::ScriptedUi ui;
        const FixedClock clock(QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
        auto source = std::make_shared<memory::MemoryApplication>();
        auto& inbox =
            source->AddStore(QStringLiteral("Personal Folders")).AddFolder(QStringLiteral("Inbox"), ItemKind::Mail);
        for (int i = 0; i < 3; ++i)
            inbox.AddItem(QStringLiteral("MailItem"));
        frmMain main(state, ui, store, [source] { return source; }, clock, MakeExportBin, Command{});
        CloseOnTermSignals(main);
        main.Load();
        main.Timer1_Timer();
        QVERIFY(state.OutlookApp);

        const QString path = dir.filePath(QStringLiteral("Work.twf"));
        ui.QueueSaveChoice(SaveFileChoice{path, QStringLiteral("Work.twf")});
        ui.ExpectNoMessages();
        bool signalled = false;
        ui.OnDoEvents([&] {
            if (state.ExportActive && !signalled) {
                signalled = true;
                std::raise(SIGTERM);
            }
            QCoreApplication::processEvents();
        });
        main.DoExport(false);

        QVERIFY(signalled);
        QVERIFY(main.HasEnded());
        QCOMPARE(main.ExitCode(), 0);
        QCOMPARE(ui.MessageTexts(), QStringList());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(store.ReadSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QString()),
                 QStringLiteral("Work"));
    }
};

QTEST_MAIN(TestStartupClose)
#include "tst_startupclose.moc"
