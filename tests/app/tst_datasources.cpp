// Pointing the program at the user's data as the user meets it: the real main window offscreen,
// a real settings file, the data source over real directories, the settings dialog's Data
// sources list opened from the menu, and what a start without any data says.

#include "app/frmMain.h"
#include "app/CommandLine.h"
#include "sources/OutlookFactory.h"
#include "records/modExportBin.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "settings/frmSettings.h"
#include "support/ScriptedUi.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace tw;
using tw::test::ScriptedUi;
using tw::test::WhileModal;

namespace {

QStringList Entries(const QListWidget& list)
{
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.item(i)->text();
    return entries;
}

const QString kInbox = QStringLiteral("\\Personal Folders\\Inbox");

}  // namespace

class TestDataSources : public test::WindowTest {
    Q_OBJECT

private:
    QByteArray home_;

    // The window as the program builds it: the stores come from the settings at every link.
    frmMain& Make()
    {
        ApplicationFactory factory = [this] {
            return outlook::CreateOutlookApplication(keys::ReadKey(*store_, keys::SectionSettings, keys::Stores));
        };
        return MakeWindow(std::move(factory));
    }

    // The menu's Settings..., with `inside` run on the dialog before Close is clicked.
    void InSettings(frmMain& w, const std::function<void(frmSettings&)>& inside)
    {
        bool seen = false;
        WhileModal([&] { w.mnuToolsSettings->trigger(); }, [&](QWidget& window) {
            auto& settings = static_cast<frmSettings&>(window);
            seen = true;
            inside(settings);
            settings.cmdClose->click();
        });
        QVERIFY(seen);
    }

    static QString NoStoreMessage()
    {
        try {
            outlook::CreateOutlookApplication(QString());
        } catch (const outlook::NoStoreError& e) {
            return e.Description();
        }
        return {};
    }

private slots:
    void init()
    {
        ResetWindowTest();
        // A home without any of the usual places: no data at all until the user adds some.
        home_ = qgetenv("HOME");
        const QString home = dir_->filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
    }

    void cleanup()
    {
        main_.reset();
        qputenv("HOME", home_);
    }

    // The first start without data: where the program looked and how to add a data source,
    // once, although it links three times (the first run, the relink question, the link timer);
    // a relink the user asks for says it again.
    void firstStartWithoutDataSaysItOnce()
    {
        const QString noStore = NoStoreMessage();
        QVERIFY(noStore.contains(QStringLiteral("~/Maildir")));
        QVERIFY(noStore.contains(QStringLiteral("Tools > Settings...")));
        frmMain& w = Make();
        ui_->QueueInput(QStringLiteral("Work"));
        ui_->QueueAnswer(MsgAnswer::OK);   // where it looked
        ui_->QueueAnswer(MsgAnswer::OK);   // no profile yet
        ui_->QueueAnswer(MsgAnswer::Yes);  // relink with no known folders
        w.Load();
        w.Timer1->stop();
        w.Timer1_Timer();
        QCOMPARE(ui_->MessageTexts(),
                 (QStringList{noStore,
                              QStringLiteral("You do not have any profiles defined yet. Please specify one in the next dialog."),
                              QStringLiteral("No known folders, relink with MS Outlook to refresh?")}));
        QCOMPARE(ui_->Messages().front().title, QStringLiteral("Init Outlook"));
        QCOMPARE(ui_->Messages().front().icon, MsgIcon::Critical);

        ui_->Clear();
        w.mnuToolsReLink->trigger();
        QCOMPARE(ui_->MessageTexts(), QStringList{noStore});
        QCOMPARE(w.lblAction->text(), QStringLiteral("Ready"));
    }

    // A store whose program's settings cannot be read, beside one that can be: the window links
    // the other and warns of it once at the first start, although it links three times; a
    // relink the user asks for warns again.
    void storeThatCannotBeReadIsSaidOnce()
    {
        const QString claws = dir_->filePath(QStringLiteral(".claws-mail"));
        QVERIFY(QDir().mkpath(claws));
        const QString list = claws + QStringLiteral("/folderlist.xml");
        QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
        store_->WriteSetting(keys::SectionSettings, keys::Stores.name,
                             QStringLiteral(TW_SAMPLE_STORE) + QLatin1Char(':') + claws);
        const QString warning = QStringLiteral("Left out of the link: Claws Mail's folder list ") + list
                                + QStringLiteral(" cannot be read: it is not a regular file");
        frmMain& w = Make();
        ui_->QueueInput(QStringLiteral("Work"));
        ui_->QueueAnswer(MsgAnswer::OK);  // what is left out
        ui_->QueueAnswer(MsgAnswer::OK);  // no profile yet
        ui_->QueueAnswer(MsgAnswer::Yes);  // relink with no known folders
        w.Load();
        w.Timer1->stop();
        w.Timer1_Timer();
        QCOMPARE(ui_->MessageTexts(),
                 (QStringList{warning,
                              QStringLiteral(
                                  "You do not have any profiles defined yet. Please specify one in the next dialog."),
                              QStringLiteral("No known folders, relink with MS Outlook to refresh?")}));
        QCOMPARE(ui_->Messages().front().title, QStringLiteral("Init Outlook"));
        QCOMPARE(ui_->Messages().front().icon, MsgIcon::Exclamation);
        QVERIFY(w.Tree().Find(QStringLiteral("\\Personal Folders\\Calendar")));
        QVERIFY(!w.Tree().Find(QStringLiteral("\\Claws Mail")));

        ui_->Clear();
        w.mnuToolsReLink->trigger();
        QCOMPARE(ui_->MessageTexts(), QStringList{warning});
        QVERIFY(w.Tree().Find(QStringLiteral("\\Personal Folders\\Calendar")));
        QCOMPARE(w.lblAction->text(), QStringLiteral("Ready"));
    }

    // Tools > Settings...: a folder added is stored and linked at once, its folders fill the
    // tree with the profile's checks; removed again, the program is back to no data.
    void addAndRemoveFromTheWindow()
    {
        store_->WriteSetting(keys::SectionProfiles, QStringLiteral("Work"), QString());
        store_->WriteSetting(keys::ProfileSection(QStringLiteral("Work")), kInbox, QStringLiteral("True"));
        store_->WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::FolderTypeKey(kInbox),
                             QStringLiteral("MAIL"));
        frmMain& w = Make();
        w.Load();
        w.Timer1->stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Tree().Count(), 2);  // the stored folders only, before any link

        QStringList before;
        InSettings(w, [&](frmSettings& settings) {
            before = Entries(*settings.lstStores);
            ui_->QueueOpenChoice(QStringLiteral(TW_SAMPLE_STORE));
            settings.cmdStoreAddFolder->click();
        });
        QCOMPARE(before, QStringList());
        QCOMPARE(keys::ReadKey(*store_, keys::SectionSettings, keys::Stores), QStringLiteral(TW_SAMPLE_STORE));
        QVERIFY(state_->OutlookApp);
        QVERIFY(w.Tree().Count() > 5);
        QVERIFY(w.Tree().Find(QStringLiteral("\\Personal Folders\\Calendar")));
        QVERIFY(w.Tree().Find(kInbox)->Checked());
        QVERIFY(ui_->Messages().empty());
        QCOMPARE(w.lblAction->text(), QStringLiteral("Ready"));

        // Opened again: the list shows the store linked now.
        InSettings(w, [&](frmSettings& settings) {
            QCOMPARE(Entries(*settings.lstStores), QStringList{QStringLiteral(TW_SAMPLE_STORE)});
            settings.lstStores->setCurrentRow(0);
            settings.cmdStoreRemove->click();
        });
        QCOMPARE(keys::ReadKey(*store_, keys::SectionSettings, keys::Stores), QString());
        QVERIFY(!state_->OutlookApp);
        QCOMPARE(ui_->MessageTexts(), QStringList{NoStoreMessage()});

        // Closed without a change: no relink.
        ui_->Clear();
        InSettings(w, [](frmSettings&) {});
        QVERIFY(ui_->Messages().empty());
    }

    // Another data source rebuilds the tree from the profile; the checks and options the user
    // changed since the last save are saved first, so they stay, as when another profile is picked.
    void changedSourcesKeepUnsavedChecks()
    {
        const QString work = keys::ProfileSection(QStringLiteral("Work"));
        const QString calendar = QStringLiteral("\\Personal Folders\\Calendar");
        store_->WriteSetting(keys::SectionSettings, keys::Stores.name, QStringLiteral(TW_SAMPLE_STORE));
        store_->WriteSetting(keys::SectionProfiles, QStringLiteral("Work"), QString());
        store_->WriteSetting(work, kInbox, QStringLiteral("True"));
        store_->WriteSetting(work, keys::FolderTypeKey(kInbox), QStringLiteral("MAIL"));
        frmMain& w = Make();
        w.Load();
        w.Timer1->stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.mnuToolsReLink->trigger();
        FolderTree& tree = w.Tree();
        QVERIFY(tree.Find(calendar));
        // As the user clicks the check boxes and types the count.
        QVERIFY(tree.setData(tree.IndexOf(*tree.Find(calendar)), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(tree.setData(tree.IndexOf(*tree.Find(kInbox)), Qt::Unchecked, Qt::CheckStateRole));
        w.txtPeriods->setText(QStringLiteral("5"));

        QTemporaryDir more;
        QVERIFY(QDir().mkpath(more.filePath(QStringLiteral("cur"))));
        InSettings(w, [&](frmSettings& settings) {
            ui_->QueueOpenChoice(more.path());
            settings.cmdStoreAddFolder->click();
        });
        QVERIFY(ui_->Messages().empty());
        QVERIFY(tree.Find(QStringLiteral("\\") + QDir(more.path()).dirName()));
        QVERIFY(tree.Find(calendar)->Checked());
        QVERIFY(!tree.Find(kInbox)->Checked());
        QCOMPARE(w.txtPeriods->text(), QStringLiteral("5"));
        QCOMPARE(store_->ReadSetting(work, calendar), QStringLiteral("True"));
        QCOMPARE(store_->ReadSetting(work, kInbox, QStringLiteral("<none>")), QStringLiteral("<none>"));
    }
};

QTEST_MAIN(TestDataSources)
#include "tst_datasources.moc"
