// The windows of the Help and Tools menus on the real main window, offscreen: the About window,
// the command-line help window (also for a "?" on the command line), and the settings dialog's
// life in a run. Modal windows are handled from the event pass that runs while they are open.

#include "app/frmAbout.h"
#include "app/frmMain.h"
#include "app/frmStartup.h"
#include "records/modExportBin.h"
#include "settings/Registry.h"
#include "settings/SettingsStore.h"
#include "settings/frmSettings.h"
#include "support/MemorySource.h"
#include "support/ScriptedUi.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tw;
using tw::test::ScriptedUi;
using tw::test::WhileModal;

namespace {

// One store whose Inbox holds a single mail. The store and folder names have to match the keys
// that AddProfiles() writes, so that profile "Work" points at a folder that exists.
std::shared_ptr<memory::MemoryApplication> SampleApp()
{
    auto app = std::make_shared<memory::MemoryApplication>();
    auto& store = app->AddStore(QStringLiteral("Personal Folders"));
    store.AddFolder(QStringLiteral("Inbox"), ItemKind::Mail).AddItem(QStringLiteral("MailItem"));
    return app;
}

// Copies the entry texts in list order, so that the lists of two openings can be compared after
// the dialog has closed.
QStringList Entries(const QComboBox& box)
{
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    return entries;
}

}  // namespace

class TestAuxWindows : public test::WindowTest {
    Q_OBJECT

private:
    frmMain& Make(const QString& commandLine = {})
    {
        frmMain& w = MakeWindow([] { return SampleApp(); }, commandLine);
        w.Load();
        return w;
    }

    // "Work" (the last one, exporting its Inbox into the test's folder) and "Home".
    void AddProfiles()
    {
        const auto write = [this](const QString& section, const QString& key, const QString& value) {
            store_->WriteSetting(section, key, value);
        };
        // A profile is a key in section "Profiles" with an empty value; its settings stand in
        // "Profile_" plus its name. The order of these two writes matters: the settings dialog
        // lists Work at index 0 and Home at index 1, and a test below picks Home by its index.
        write(QStringLiteral("Profiles"), QStringLiteral("Work"), QString());
        write(QStringLiteral("Profiles"), QStringLiteral("Home"), QString());
        write(QStringLiteral("Profile_Work"), QStringLiteral("SyncPath"), dir_->path() + QLatin1Char('/'));
        // A folder takes two values: its path as the key with "True", and the same path followed
        // by "_ITEMTYPE" for the kind of its items.
        write(QStringLiteral("Profile_Work"), QStringLiteral("\\Personal Folders\\Inbox"), QStringLiteral("True"));
        write(QStringLiteral("Profile_Work"), QStringLiteral("\\Personal Folders\\Inbox_ITEMTYPE"), QStringLiteral("MAIL"));
        write(QStringLiteral("Profile_Home"), QStringLiteral("\\Personal Folders"), QStringLiteral("True"));
        write(QStringLiteral("Profile_Home"), QStringLiteral("\\Personal Folders_ITEMTYPE"), QStringLiteral("TODAY"));
        // Makes Work the profile a window starts with, which the "?" test relies on to see that
        // "/profile=Home" changed nothing.
        write(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("Work"));
    }

private slots:
    void init()
    {
        ResetWindowTest();
        AddProfiles();
    }
    void cleanup() { main_.reset(); }

    // The caption names the version from the moment the window exists; "close" hides it and the
    // next opening shows the very same window.
    void aboutWindow()
    {
        frmMain& w = Make();
        // Has to be asked before the first About(), which creates the window on demand.
        QVERIFY(!w.HasAbout());
        const QString caption = QStringLiteral("Tidewell (server) v1.0.6");
        QCOMPARE(w.About().windowTitle(), caption);
        QVERIFY(!w.About().isVisible());
        // Taken before any opening, so that a menu action which built a window of its own would
        // fail in the first round already.
        frmAbout* first = &w.About();

        for (int opening = 0; opening < 2; ++opening) {
            // Values are collected in the callback and compared after it. A failing QCOMPARE
            // returns from the function it stands in, so inside the lambda it would skip the click
            // and leave the modal window open.
            QString shownCaption;
            QWidget* parent = nullptr;
            QWidget* seen = WhileModal([&] { w.mnuHelpAbout->trigger(); }, [&](QWidget& window) {
                shownCaption = window.windowTitle();
                parent = window.parentWidget();
                // The cast is unchecked and relies on the About window being the one that this
                // menu action opens.
                static_cast<frmAbout&>(window).cmdClose->click();
            });
            QCOMPARE(seen, first);
            QCOMPARE(shownCaption, caption);
            QCOMPARE(parent, &w);
            QVERIFY(w.HasAbout());
            QVERIFY(first->isHidden());
        }
    }

    void aboutTexts()
    {
        // The texts and colours are read from a window that is created but not shown.
        frmMain& w = Make();
        frmAbout& about = w.About();
        QCOMPARE(about.lblTitle->text(), QStringLiteral("Thank you for choosing Tidewell."));
        QVERIFY(about.lblTitle->font().bold());
        QVERIFY(about.lblComments->font().bold());
        QVERIFY(about.lblComments->text().contains(ProjectContactAddress()));
        QVERIFY(about.lblInfo3->text().contains(ProjectWebSite()));
        QCOMPARE(about.cmdClose->text(), QStringLiteral("close"));
        // The title bar must offer no close box, unlike that of the help window tested below.
        QVERIFY(!(about.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(about.palette().color(QPalette::Window), QColor(Qt::white));
        // The argument selects the QLabel::pixmap() overload that returns a value instead of a
        // pointer.
        QVERIFY(!about.imgPicture->pixmap(Qt::ReturnByValue).isNull());
        const auto* panel = about.findChild<QFrame*>(QStringLiteral("fraInfo"));
        QVERIFY(panel);
        QCOMPARE(panel->palette().color(QPalette::Window), QColor(0xff, 0xff, 0xe1));
        // The paragraphs must be children of the panel, so that its pale yellow lies behind their
        // dark blue text.
        for (QLabel* paragraph : {about.lblInfo1, about.lblInfo2, about.lblInfo3}) {
            QCOMPARE(paragraph->parentWidget(), panel);
            QCOMPARE(paragraph->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
        }
    }

    // Twelve lines joined with CR LF, two blanks after "/export" in the eleventh.
    void helpText()
    {
        frmMain& w = Make();
        frmStartup& startup = w.Startup();
        const QByteArray expected =
            "/?: this dialog\r\n"
            "\r\n"
            "/close; to close Tidewell after export is done\r\n"
            "\r\n"
            "/profile=abc; to start Tidewell with profile 'abc'\r\n"
            "\r\n"
            "/export; to make Tidewell start exporting after startup\r\n"
            "\r\n"
            "\r\n"
            "WARNING: if you have Outlook's E-mail security installed\r\n"
            "(sr-1) /export  won't work fully, because you'll have\r\n"
            "to confirm the Outlook's warning-message.";
        // Compared as bytes, so a bare LF or a single blank after "/export" would fail. The last
        // line carries no line end.
        QCOMPARE(startup.lblLabel->text().toUtf8(), expected);
        QCOMPARE(startup.windowTitle(), QStringLiteral("Startup parameters"));
        QVERIFY(startup.windowFlags() & Qt::WindowCloseButtonHint);
        // The two flags are joined before the test, so it passes only when both are absent.
        QVERIFY(!(startup.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Checked for null first, because the next check dereferences the result.
        QVERIFY(startup.findChild<QLabel*>(QStringLiteral("lblCaption")));
        QCOMPARE(startup.findChild<QLabel*>(QStringLiteral("lblCaption"))->text(),
                 QStringLiteral("Commandline parameters:"));
    }

    // Help > Startup... opens it modally without an owner; its close box ends it.
    void helpMenuOpensTheHelpWindow()
    {
        frmMain& w = Make();
        // Starts as the main window and not as null, so that null afterwards proves that the
        // callback ran and found no owner.
        QWidget* parent = &w;
        QWidget* seen = WhileModal([&] { w.mnuStartup->trigger(); }, [&](QWidget& window) {
            parent = window.parentWidget();
            window.close();
        });
        QCOMPARE(seen, &w.Startup());
        QCOMPARE(parent, nullptr);
        QVERIFY(w.Startup().isHidden());
    }

    // A "?" anywhere: after the link, the help window and nothing else; no profile change, no
    // export, no close, not even later.
    void questionMarkOpensOnlyTheHelpWindow_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("/?") << QStringLiteral("/?");
        QTest::newRow("with export and close") << QStringLiteral("/profile=Home /export /close /?");
        // The "?" is part of the profile name here and still turns the whole line into a request
        // for help.
        QTest::newRow("in a profile name") << QStringLiteral("/profile=Home? /export");
    }
    void questionMarkOpensOnlyTheHelpWindow()
    {
        QFETCH(QString, commandLine);
        frmMain& w = Make(commandLine);
        // Attached before the timer step, so that an Ended signal sent during that step is counted
        // too.
        QSignalSpy ended(&w, &frmMain::Ended);
        bool linkedFirst = false;
        QString status;
        // Timer1_Timer() links and then acts on the command line. It is held up while the help
        // window is open, so the link and the status text are read at that moment: this shows that
        // the link came first, which a look afterwards could not.
        QWidget* seen = WhileModal([&] { w.Timer1_Timer(); }, [&](QWidget& window) {
            linkedFirst = state_->OutlookApp != nullptr;
            status = w.lblAction->text();
            window.close();
        });
        QCOMPARE(seen, &w.Startup());
        QVERIFY(linkedFirst);
        QCOMPARE(status, QStringLiteral("Linked with MS Outlook."));
        QCOMPARE(w.cmbProfile->currentText(), QStringLiteral("Work"));
        QVERIFY(!state_->CloseAfterExport);
        // Work's SyncPath is this folder, so an export would have left its file here.
        QVERIFY(QDir(dir_->path()).entryList({QStringLiteral("*.twf")}).isEmpty());
        QVERIFY(ui_->Messages().empty());
        QCOMPARE(ended.count(), 0);
        // With the timer stopped, no later tick can carry out the rest of the command line.
        QVERIFY(!w.Timer1->isActive());
    }

    // Created on first use with the profiles and settings of that moment; Close stores and
    // hides it; the next opening shows it as it was left, without reading anything again.
    void settingsDialogLivesForTheRun()
    {
        frmMain& w = Make();
        // Done after Make(), so that the expectation covers the dialog and not the loading of the
        // window.
        ui_->Clear();
        ui_->ExpectNoMessages();
        QVERIFY(!w.HasSettings());

        QStringList firstEntries;
        QWidget* parent = nullptr;
        QWidget* seen = WhileModal([&] { w.mnuToolsSettings->trigger(); }, [&](QWidget& window) {
            auto& settings = static_cast<frmSettings&>(window);
            firstEntries = Entries(*settings.cmbAutoStartProfile);
            parent = window.parentWidget();
            settings.chkAutoStartWithActiveSync->setChecked(true);
            settings.chkAutoStartProfile->setChecked(true);
            // Index 1 is Home, the second profile written by AddProfiles().
            settings.cmbAutoStartProfile->setCurrentIndex(1);
            settings.cmdClose->click();
        });
        QCOMPARE(seen, &w.Settings());
        QCOMPARE(parent, &w);
        QCOMPARE(firstEntries, (QStringList{QStringLiteral("Work"), QStringLiteral("Home")}));
        QVERIFY(w.Settings().isHidden());
        // The registry is a file whose path is derived from that of the settings file, so the
        // check stays within the test's own folder.
        const RegistryStore registry(RegistryStore::PathBeside(store_->Path()));
        // The program's path stands in quotes, followed by the options. With Home chosen the value
        // ends in /export /profile=Home, without /close.
        const QString registered = QStringLiteral("\"") + QCoreApplication::applicationFilePath()
                                   + QStringLiteral("\" /export /profile=Home");
        QCOMPARE(registry.ReadValue(autostart::Root, autostart::KeyPath, autostart::ValueName), registered);

        // A profile added and a setting changed behind the dialog's back: neither shows.
        store_->WriteSetting(QStringLiteral("Profiles"), QStringLiteral("Boat"), QString());
        // The opposite of what the dialog stored, so a dialog that read its settings again would
        // show the box unchecked.
        store_->WriteSetting(QStringLiteral("Settings"), QStringLiteral("AutoStartWithActiveSync"), QStringLiteral("0"));
        QStringList secondEntries;
        bool stillChecked = false;
        // Opened by the method this time instead of the menu action; both must show the same
        // dialog.
        seen = WhileModal([&] { w.ShowSettings(); }, [&](QWidget& window) {
            auto& settings = static_cast<frmSettings&>(window);
            secondEntries = Entries(*settings.cmbAutoStartProfile);
            stillChecked = settings.chkAutoStartWithActiveSync->isChecked();
            settings.cmdClose->click();
        });
        QCOMPARE(seen, &w.Settings());
        QCOMPARE(secondEntries, firstEntries);
        QVERIFY(stillChecked);
        // Close writes what the dialog shows, so the "0" written behind its back is replaced by
        // "1".
        QCOMPARE(store_->ReadSetting(QStringLiteral("Settings"), QStringLiteral("AutoStartWithActiveSync")),
                 QStringLiteral("1"));
    }

    // "Clear cache" empties the folder the exports keep their cache in, and that one alone.
    void clearCacheEmptiesTheExportsCacheFolder()
    {
        frmMain& w = Make();
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        const QString file = cache.filePath(QStringLiteral("store.cache"));
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        w.UseItemCache(cache.path());
        ui_->Clear();
        w.Settings().cmdClearCache->click();
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(ui_->MessageTexts(),
                 QStringList{QStringLiteral("The item cache was cleared: the next export reads every item.")});
    }
};

// Creates a QApplication, which the widgets need. The moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAuxWindows)
#include "tst_auxwindows.moc"
