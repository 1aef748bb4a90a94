// The settings dialog over a real settings file and a real registry file: what it reads when it
// is created, what Close stores, the command line it registers for start on connection, and the
// data sources it lists and stores (real directories in a home of the test's own).

#include "settings/AccountSources.h"
#include "settings/DialogSettings.h"
#include "settings/Keys.h"
#include "settings/Registry.h"
#include "settings/SettingsStore.h"
#include "settings/frmSettings.h"
#include "support/ScriptedUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using tw::test::ScriptedUi;

namespace {

// A program path with a blank in it, as the registered command line must quote it.
const QString kProgram = QStringLiteral("/opt/Tide Well/bin/tidewell");

// Row texts in display order, neither trimmed nor deduplicated, so a comparison with it also
// checks sorting, duplicates and blank rows. A row without text gives an empty entry; a list
// without rows gives an empty QStringList.
QStringList Entries(const QListWidget& list)
{
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.item(i)->text();
    return entries;
}

}  // namespace

// QtTest calls the private slots by name: init and cleanup around every test run, and a slot
// ending in _data first, to supply the rows for the slot of the same name. A test usually fills
// the store with Store or AddProfiles, calls Open, works the public controls of the dialog, then
// reads the outcome back with Stored, Registered or the scripted UI. The filling has to come
// before Open, because the dialog reads its settings while it is created.
class TestFrmSettings : public QObject {
    Q_OBJECT

private:
    // Declared before the store and the registry, so that at the end of the test object the folder
    // is destroyed after the objects whose files lie in it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SettingsStore> store_;
    // Kept apart from the settings store, so a test can make this one unwritable and still look at
    // what reached the other.
    std::unique_ptr<RegistryStore> registry_;
    // Stands in for message boxes and file choosers: answers are queued before a click, and what
    // was asked or shown is recorded for checking.
    std::unique_ptr<ScriptedUi> ui_;
    // HOME as it was before init replaced it; cleanup puts it back. Kept as bytes, so no text
    // conversion can alter it.
    QByteArray home_;

    QString Home() const { return dir_->filePath(QStringLiteral("home")); }

    // A directory below the test's folder, made.
    QString MakeDir(const QString& relative) const
    {
        const QString path = dir_->filePath(relative);
        // mkpath also makes missing parents and accepts a directory that exists, so "home/Maildir"
        // works although init has made "home" already.
        QDir().mkpath(path);
        return path;
    }

    // The caller owns the dialog, which has no parent. It works on the test's own store, registry
    // and UI, so these have to outlive it.
    std::unique_ptr<frmSettings> Open()
    {
        return std::make_unique<frmSettings>(*store_, *registry_, *ui_, kProgram, nullptr);
    }

    // A profile is a key in the profiles section: its name is the key and the value stays empty.
    // An empty list leaves the store without profiles.
    void AddProfiles(const QStringList& names)
    {
        for (const QString& name : names)
            store_->WriteSetting(keys::SectionProfiles, name, QString());
    }

    void Store(const keys::Key& key, const QString& value)
    {
        store_->WriteSetting(keys::SectionSettings, key.name, value);
    }

    // The fallback text tells a key that was never written from one stored as empty: "<missing>"
    // means no Close has saved it, "" means that an empty value was saved.
    QString Stored(const keys::Key& key) const
    {
        return store_->ReadSetting(keys::SectionSettings, key.name, QStringLiteral("<missing>"));
    }

    // Holds no value while nothing has been registered, which differs from "-", the text written
    // when start on connection is off.
    std::optional<QString> Registered() const
    {
        return registry_->ReadValue(autostart::Root, autostart::KeyPath, autostart::ValueName);
    }

private slots:
    // Runs before each test and again before each data row, so no row sees what another one
    // stored. The order matters: the folder gives the store its path, and the store's path gives
    // the registry its own.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        store_ = std::make_unique<SettingsStore>(dir_->filePath(QStringLiteral("settings.db")));
        registry_ = std::make_unique<RegistryStore>(RegistryStore::PathBeside(store_->Path()));
        ui_ = std::make_unique<ScriptedUi>();
        // The usual places are looked for in a home of the test's own, empty unless a test
        // makes one of them.
        home_ = qgetenv("HOME");
        // Only after home_ has kept the old value and dir_ exists; a dialog opened from here on
        // looks for the usual places below this folder.
        qputenv("HOME", MakeDir(QStringLiteral("home")).toUtf8());
    }

    // The environment is restored here and not at the end of a test, because a failing QCOMPARE or
    // QVERIFY returns from the test at once, while QtTest still calls cleanup.
    void cleanup()
    {
        qputenv("HOME", home_);
        // Empty counts as not set, so a list of stores named by one test does not reach the next.
        qputenv("TIDEWELL_STORES", QByteArray());
    }

    // An empty text means that the caption is not compared, as for the combo box and the list.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        // The object name doubles as the row's tag, so a failure names the control.
        auto row = [](const char* name, const char* text, bool shown) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << shown;
        };
        row("chkAutoStartWithActiveSync", "Auto-startup when MS ActiveSync starts", true);
        row("chkAutoStartProfile", "Start exporting profile:", true);
        row("cmbAutoStartProfile", "", true);
        row("chkAutoStartClose", "Auto-close when finished exporting", true);
        // This row and the five after it belong to the extension filter: the controls exist and do
        // their work, but stay hidden when the dialog is shown.
        row("chkAttExtFilter", "use file extension filter when exporting attachments", false);
        row("Label1", "only export files with these extensions:", false);
        row("lstAttExt", "", false);
        row("txtAttExt", "", false);
        row("cmdAttExtAdd", "add", false);
        row("cmdAttExtRemove", "remove", false);
        row("chkItemCache", "Keep an item cache", true);
        row("cmdClearCache", "Clear cache", true);
        row("cmdClose", "Close", true);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        const auto dialog = Open();
        // isVisible() is false for any child of a window that is not shown, so without this call
        // the rows expecting true would fail.
        dialog->show();
        // Looks the control up by its object name, so renaming one in the dialog breaks its row
        // here.
        QWidget* control = dialog->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->isVisible(), shown);
        // Read as a property so that one line serves check boxes, labels and buttons, which share
        // no base class with a text() method.
        if (!text.isEmpty())
            QCOMPARE(control->property("text").toString(), text);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
        QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
        // Four characters are just enough for "html", the longest of the default extensions.
        QCOMPARE(dialog->txtAttExt->maxLength(), 4);
        QVERIFY(dialog->cmdAttExtAdd->isDefault());
    }

    // What the stored list turns into after the first Close: cut at ";", sorted (letter case
    // ignored) before the entries are trimmed, so that blank entries sort first and vanish.
    void extensionListThroughTheDialog_data()
    {
        QTest::addColumn<QString>("stored");  // <default>: nothing stored
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("saved");
        // Nothing is stored beforehand, yet Close writes the default list out in full, so from
        // then on the key exists.
        QTest::newRow("default") << QStringLiteral("<default>")
                                 << QStringList{QStringLiteral("doc"), QStringLiteral("gif"), QStringLiteral("htm"),
                                                QStringLiteral("html"), QStringLiteral("jpg"), QStringLiteral("lst"),
                                                QStringLiteral("mdb"), QStringLiteral("me"), QStringLiteral("tif"),
                                                QStringLiteral("txt"), QStringLiteral("xls")}
                                 << QStringLiteral("doc;gif;htm;html;jpg;lst;mdb;me;tif;txt;xls");
        // ";xls;;doc;" cuts into "", "xls", "", "doc" and "", but four rows are expected: the
        // empty piece after the last ";" gives no row. The lone semicolon below likewise gives one
        // empty row and not two. Close then leaves the empty rows out.
        QTest::newRow("empty pieces") << QStringLiteral(";xls;;doc;")
                                      << QStringList{QString(), QString(), QStringLiteral("doc"), QStringLiteral("xls")}
                                      << QStringLiteral("doc;xls");
        // The rows keep their blanks and are sorted with them: " ", "  ", " pdf", "txt ", since a
        // blank sorts before a letter. Trimming at Close turns the first two into nothing and the
        // others into "pdf" and "txt".
        QTest::newRow("blanks") << QStringLiteral(" ;txt ; pdf;  ")
                                << QStringList{QStringLiteral(" "), QStringLiteral("  "), QStringLiteral(" pdf"),
                                               QStringLiteral("txt ")}
                                << QStringLiteral("pdf;txt");
        // With letter case counted, "XLS" would come before "doc", as capitals have the lower
        // codes. The spelling itself is kept.
        QTest::newRow("letter case") << QStringLiteral("XLS;doc;Awk")
                                     << QStringList{QStringLiteral("Awk"), QStringLiteral("doc"), QStringLiteral("XLS")}
                                     << QStringLiteral("Awk;doc;XLS");
        // An empty list that was stored is respected; the defaults are for a missing key only.
        QTest::newRow("nothing") << QString() << QStringList() << QString();
        QTest::newRow("a lone semicolon") << QStringLiteral(";") << QStringList{QString()}
                                          << QString();
    }
    void extensionListThroughTheDialog()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, entries);
        QFETCH(QString, saved);
        // The default row must leave the key unwritten, as storing even an empty text would give
        // an empty list.
        if (stored != QLatin1String("<default>"))
            Store(keys::AttExtFilterList, stored);
        const auto dialog = Open();
        // Compared before Close, while the rows still hold the untrimmed pieces; the trimmed form
        // is checked in the store afterwards.
        QCOMPARE(Entries(*dialog->lstAttExt), entries);
        dialog->cmdClose->click();
        QCOMPARE(Stored(keys::AttExtFilterList), saved);
    }

    // A check state is read as a whole number: only 1 checks a box, and a text that holds no
    // number leaves it clear instead of keeping the dialog from opening.
    void checkStatesReadLeniently_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << QStringLiteral("1") << true;
        QTest::newRow("0") << QStringLiteral("0") << false;
        // Together with "1abc" below this shows that the number at the start of the text decides
        // and what follows it is ignored.
        QTest::newRow("1.0") << QStringLiteral("1.0") << true;
        QTest::newRow("blanks around") << QStringLiteral(" 1 ") << true;
        QTest::newRow("no number") << QStringLiteral("yes") << false;
        QTest::newRow("empty") << QString() << false;
        // A test for "not zero" would check the box here; the value has to equal 1.
        QTest::newRow("2") << QStringLiteral("2") << false;
        QTest::newRow("number then text") << QStringLiteral("1abc") << true;
    }
    void checkStatesReadLeniently()
    {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        // One text goes into all four keys, so each row tries it on every one of these boxes.
        for (const keys::Key* key : {&keys::AutoStartWithActiveSync, &keys::AutoStartProfile, &keys::AutoStartClose,
                                     &keys::AttExtFilter})
            Store(*key, stored);
        const auto dialog = Open();
        for (QCheckBox* box : {dialog->chkAutoStartWithActiveSync, dialog->chkAutoStartProfile,
                               dialog->chkAutoStartClose, dialog->chkAttExtFilter})
            QCOMPARE(box->isChecked(), checked);
        dialog->cmdClose->click();
        // Close writes the state of the box and not the text it was read from: " 1 ", "1.0" and
        // "1abc" come back as "1", while "2", "yes" and the empty text come back as "0".
        const QString expected = checked ? QStringLiteral("1") : QStringLiteral("0");
        for (const keys::Key* key : {&keys::AutoStartWithActiveSync, &keys::AutoStartProfile, &keys::AutoStartClose,
                                     &keys::AttExtFilter})
            QCOMPARE(Stored(*key), expected);
    }

    // The command line registered at Close, for every combination of the three boxes, with and
    // without profiles: "-" when start on connection is off; the quoted program path alone when
    // no profile is exported, whatever "Auto-close" says.
    void registeredCommandLine_data()
    {
        // The first eight rows are the combinations of the three boxes with profiles present; the
        // last two repeat the exporting cases without any profile.
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<bool>("exportProfile");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("registered");
        // The wanted profile is the second one and holds a blank, so neither picking the first nor
        // cutting the name at the blank would pass.
        const QStringList profiles{QStringLiteral("Work"), QStringLiteral("My Mail")};
        const QString path = QStringLiteral("\"/opt/Tide Well/bin/tidewell\"");
        QTest::newRow("off") << false << false << false << profiles << QStringLiteral("-");
        QTest::newRow("off, profile") << false << true << false << profiles << QStringLiteral("-");
        QTest::newRow("off, close") << false << false << true << profiles << QStringLiteral("-");
        QTest::newRow("off, profile, close") << false << true << true << profiles << QStringLiteral("-");
        QTest::newRow("on") << true << false << false << profiles << path;
        QTest::newRow("on, close only") << true << false << true << profiles << path;
        // Only the program path is quoted. The profile name follows "/profile=" as it is, blank
        // included, and "/close" comes after it.
        QTest::newRow("on, profile") << true << true << false << profiles
                                     << path + QStringLiteral(" /export /profile=My Mail");
        QTest::newRow("on, profile, close") << true << true << true << profiles
                                            << path + QStringLiteral(" /export /profile=My Mail /close");
        // Without profiles "/profile=" is still written, with nothing behind it.
        QTest::newRow("no profiles") << true << true << false << QStringList()
                                     << path + QStringLiteral(" /export /profile=");
        QTest::newRow("no profiles, close") << true << true << true << QStringList()
                                            << path + QStringLiteral(" /export /profile= /close");
    }
    void registeredCommandLine()
    {
        QFETCH(bool, autoStart);
        QFETCH(bool, exportProfile);
        QFETCH(bool, closeAfter);
        QFETCH(QStringList, profiles);
        QFETCH(QString, registered);
        AddProfiles(profiles);
        // Stored in small letters on purpose: "My Mail" has to be found all the same, and Close
        // has to save the profile's own spelling.
        Store(keys::AutoStartProfileName, QStringLiteral("my mail"));
        ui_->ExpectNoMessages();
        const auto dialog = Open();
        // The boxes are set after opening, so what is registered has to come from their state at
        // Close and not from the stored settings.
        dialog->chkAutoStartWithActiveSync->setChecked(autoStart);
        dialog->chkAutoStartProfile->setChecked(exportProfile);
        dialog->chkAutoStartClose->setChecked(closeAfter);
        dialog->cmdClose->click();
        QCOMPARE(Registered(), registered);
        // With no profile to show, Close replaces the stored "my mail" with an empty name.
        QCOMPARE(Stored(keys::AutoStartProfileName), profiles.isEmpty() ? QString() : QStringLiteral("My Mail"));
        QVERIFY(dialog->isHidden());
    }

    // Writing is repeated at every Close; turning start on connection off overwrites the
    // command line with "-" and keeps the key.
    void turningOffOverwritesTheCommandLine()
    {
        AddProfiles({QStringLiteral("Work")});
        // One dialog serves both rounds: Close only hides it, so its controls can be changed and
        // Close clicked again.
        const auto dialog = Open();
        dialog->chkAutoStartWithActiveSync->setChecked(true);
        dialog->cmdClose->click();
        // The export box was left at its unchecked default, so the quoted path stands alone.
        QCOMPARE(Registered(), QStringLiteral("\"") + kProgram + QStringLiteral("\""));
        dialog->chkAutoStartWithActiveSync->setChecked(false);
        dialog->cmdClose->click();
        QCOMPARE(Registered(), QStringLiteral("-"));
        QCOMPARE(Stored(keys::AutoStartWithActiveSync), QStringLiteral("0"));
    }

    // The profile named for start on connection was deleted: the first profile is shown, and
    // the next Close registers that one.
    void aDeletedProfileGivesWayToTheFirst()
    {
        // "Home" comes first both in the order of adding and by the alphabet.
        AddProfiles({QStringLiteral("Home"), QStringLiteral("Work")});
        // All three values come from the store and no control is touched, so the correction must
        // happen while the dialog reads its settings.
        Store(keys::AutoStartWithActiveSync, QStringLiteral("1"));
        Store(keys::AutoStartProfile, QStringLiteral("1"));
        Store(keys::AutoStartProfileName, QStringLiteral("Gone"));
        const auto dialog = Open();
        QCOMPARE(dialog->cmbAutoStartProfile->currentText(), QStringLiteral("Home"));
        dialog->cmdClose->click();
        QCOMPARE(Registered(), QStringLiteral("\"") + kProgram + QStringLiteral("\" /export /profile=Home"));
        QCOMPARE(Stored(keys::AutoStartProfileName), QStringLiteral("Home"));
    }

    // The store's settings are written before the command line, so a registry that cannot be
    // written loses nothing else; its message comes once per Close.
    void anUnwritableRegistryKeepsTheSettings()
    {
        // A directory in the place of the registry file cannot be opened for writing, which makes
        // the write fail whatever rights the test runs with.
        QVERIFY(QDir().mkdir(registry_->Path()));
        AddProfiles({QStringLiteral("Work")});
        const auto dialog = Open();
        dialog->chkAutoStartWithActiveSync->setChecked(true);
        dialog->chkAutoStartProfile->setChecked(true);
        dialog->cmdClose->click();
        // Comparing the whole list also proves that there was just one message.
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral("Cannot modify registry (no rights?)")});
        QCOMPARE(ui_->Messages()[0].title, QStringLiteral("Tidewell"));
        QCOMPARE(ui_->Messages()[0].icon, MsgIcon::Critical);
        // The failed write does not hold the dialog open: Close still hides it.
        QVERIFY(dialog->isHidden());
        QCOMPARE(Stored(keys::AutoStartWithActiveSync), QStringLiteral("1"));
        QCOMPARE(Stored(keys::AutoStartProfile), QStringLiteral("1"));
        QCOMPARE(Stored(keys::AutoStartProfileName), QStringLiteral("Work"));
        QCOMPARE(Stored(keys::AttExtFilterList), QStringLiteral("doc;gif;htm;html;jpg;lst;mdb;me;tif;txt;xls"));

        // Off as well: the "-" cannot be written either.
        dialog->chkAutoStartWithActiveSync->setChecked(false);
        // The recorded messages add up over both rounds, so the second Close brings the count to
        // two.
        dialog->cmdClose->click();
        QCOMPARE(ui_->Messages().size(), std::size_t(2));
        QCOMPARE(Stored(keys::AutoStartWithActiveSync), QStringLiteral("0"));
    }

    // The editor of the extension list, whose controls are never shown.
    void addingAnExtension_data()
    {
        // Each row starts from the stored "xls;doc", shown as "doc", "xls"; the expected entries
        // include these two.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("plain") << QStringLiteral("pdf") << QStringList{QStringLiteral("doc"), QStringLiteral("pdf"),
                                                                       QStringLiteral("xls")};
        // The blanks and the leading dot go, leaving "z", which is sorted in behind "xls". The
        // four typed characters just fit the length limit of the field.
        QTest::newRow("dot and blanks") << QStringLiteral(" . z") << QStringList{QStringLiteral("doc"),
                                                                                 QStringLiteral("xls"),
                                                                                 QStringLiteral("z")};
        // Cutting the dot off leaves an empty text, which is still added and sorts first, whereas
        // an empty field, as in the last row, adds nothing. What counts is whether something was
        // typed, not whether something is left.
        QTest::newRow("a lone dot") << QStringLiteral(".") << QStringList{QString(), QStringLiteral("doc"),
                                                                          QStringLiteral("xls")};
        QTest::newRow("a duplicate") << QStringLiteral("doc") << QStringList{QStringLiteral("doc"),
                                                                             QStringLiteral("doc"),
                                                                             QStringLiteral("xls")};
        QTest::newRow("nothing") << QString() << QStringList{QStringLiteral("doc"), QStringLiteral("xls")};
    }
    void addingAnExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, entries);
        Store(keys::AttExtFilterList, QStringLiteral("xls;doc"));
        const auto dialog = Open();
        dialog->txtAttExt->setText(typed);
        dialog->cmdAttExtAdd->click();
        QCOMPARE(Entries(*dialog->lstAttExt), entries);
        // The typed text stays in the field, wholly selected, so that the next extension typed
        // replaces it.
        QCOMPARE(dialog->txtAttExt->selectedText(), typed);
    }

    void removingAndPickingAnExtension()
    {
        Store(keys::AttExtFilterList, QStringLiteral("xls;doc;txt"));
        const auto dialog = Open();
        dialog->cmdAttExtRemove->click();  // nothing selected: nothing removed
        QCOMPARE(dialog->lstAttExt->count(), 3);
        // The stored "xls;doc;txt" is shown sorted as doc, txt, xls, so row 1 is "txt".
        QListWidgetItem* txt = dialog->lstAttExt->item(1);
        dialog->lstAttExt->setCurrentItem(txt);
        // Making a row current from code does not send itemClicked, and the hidden list cannot be
        // clicked with the mouse, so the signal is sent by hand. The dialog answers by copying the
        // row's text into the field.
        emit dialog->lstAttExt->itemClicked(txt);
        QCOMPARE(dialog->txtAttExt->text(), QStringLiteral("txt"));
        dialog->cmdAttExtRemove->click();
        QCOMPARE(Entries(*dialog->lstAttExt), (QStringList{QStringLiteral("doc"), QStringLiteral("xls")}));
    }

    // The list shows what is linked now and says from where; adding starts from it, each change
    // is stored at once, and an empty list is the usual places again.
    void dataSources()
    {
        // Made before Open, since the usual places are searched when the dialog fills its list.
        const QString maildir = MakeDir(QStringLiteral("home/Maildir"));
        const QString notes = MakeDir(QStringLiteral("data/Notes"));
        const auto dialog = Open();
        QCOMPARE(dialog->fraStores->title(), QStringLiteral("Data sources"));
        QCOMPARE(Entries(*dialog->lstStores), QStringList{maildir});
        QCOMPARE(dialog->lblStoresFrom->text(),
                 QStringLiteral("Tidewell reads the data sources found in the usual places:"));
        // While the usual places are in use there is no list of the user's own to give up, so
        // going back to them is disabled.
        QVERIFY(!dialog->cmdStoreUsual->isEnabled());
        QVERIFY(!dialog->cmdStoreRemove->isEnabled());

        // Queued before the click, because the click asks for the folder and handles the answer
        // before it returns.
        ui_->QueueOpenChoice(notes);
        dialog->cmdStoreAddFolder->click();
        QCOMPARE(ui_->OpenRequests().back().kind, OpenRequest::Kind::Folder);
        QCOMPARE(ui_->OpenRequests().back().title, QStringLiteral("Add folder"));
        QCOMPARE(Entries(*dialog->lstStores), (QStringList{maildir, notes}));
        // The first change stores the whole list as shown, found directory included; storing only
        // the new folder would make the mail directory disappear.
        QCOMPARE(Stored(keys::Stores), maildir + QLatin1Char(':') + notes);
        QCOMPARE(dialog->lblStoresFrom->text(), QStringLiteral("Tidewell reads the data sources you chose:"));
        QVERIFY(dialog->cmdStoreUsual->isEnabled());
        // Asking also resets the flag, so each batch of changes is reported once: the first call
        // gives true, the second false.
        QVERIFY(dialog->TakeStoresChanged());
        QVERIFY(!dialog->TakeStoresChanged());

        // This file is never created: a chosen path is listed whether or not something lies there.
        const QString archive = dir_->filePath(QStringLiteral("data/archive 2019.pst"));
        ui_->QueueOpenChoice(archive);
        dialog->cmdStoreAddFile->click();
        QCOMPARE(ui_->OpenRequests().back().kind, OpenRequest::Kind::File);
        QCOMPARE(ui_->OpenRequests().back().filter, QStringLiteral("Outlook data files (*.pst *.ost)|*.pst;*.ost"));
        QCOMPARE(Entries(*dialog->lstStores), (QStringList{maildir, notes, archive}));

        // Row 0 is the mail directory. Once removed it stays out, although it still exists in its
        // usual place, because the stored list is now the one that counts.
        dialog->lstStores->setCurrentRow(0);
        dialog->cmdStoreRemove->click();
        QCOMPARE(Entries(*dialog->lstStores), (QStringList{notes, archive}));
        QCOMPARE(Stored(keys::Stores), notes + QLatin1Char(':') + archive);

        dialog->cmdStoreUsual->click();
        // The key stays, with an empty value; a missing key would read "<missing>" here.
        QCOMPARE(Stored(keys::Stores), QString());
        QCOMPARE(Entries(*dialog->lstStores), QStringList{maildir});
        QVERIFY(dialog->TakeStoresChanged());
        QVERIFY(ui_->Messages().empty());
    }

    // The server accounts are listed after the stores; removing one asks first, since its
    // offline copy goes with it, and an account never becomes a store path.
    void accountsBesideTheStores()
    {
        struct Accounts final : AccountSources {
            QStringList names{QStringLiteral("ann@example.org")};
            QStringList removed;
            QStringList AccountNames() const override { return names; }
            bool AddAccount(QWidget*) override
            {
                names << QStringLiteral("bob@example.org");
                return true;
            }
            bool RemoveAccount(const QString& name, QString&) override
            {
                removed << name;
                // The dialog asks for the names again after a removal, so the account has to be
                // gone from them by then.
                names.removeAll(name);
                return true;
            }
        } accounts;
        const QString maildir = MakeDir(QStringLiteral("home/Maildir"));
        const QString notes = MakeDir(QStringLiteral("data/Notes"));
        const auto dialog = Open();
        // The dialog is not shown in this test, so isVisible() would be false either way;
        // isVisibleTo tells whether the button would appear along with the dialog.
        QVERIFY(!dialog->cmdStoreAddAccount->isVisibleTo(dialog.get()));
        dialog->SetAccountSources(&accounts);
        QVERIFY(dialog->cmdStoreAddAccount->isVisibleTo(dialog.get()));
        QCOMPARE(dialog->cmdStoreAddAccount->text(), QStringLiteral("Add account..."));
        QCOMPARE(dialog->lstStores->count(), 2);
        QCOMPARE(dialog->lstStores->item(1)->text(), QStringLiteral("Account: ann@example.org"));

        dialog->cmdStoreAddAccount->click();
        QCOMPARE(dialog->lstStores->item(2)->text(), QStringLiteral("Account: bob@example.org"));
        // The new account is the only change since the dialog was opened, so it alone must set the
        // flag.
        QVERIFY(dialog->TakeStoresChanged());

        ui_->QueueOpenChoice(notes);
        dialog->cmdStoreAddFolder->click();
        // The folder goes in before the accounts, which makes the rows mail directory, notes, ann,
        // bob. Only the two paths are stored.
        QCOMPARE(Stored(keys::Stores), maildir + QLatin1Char(':') + notes);

        // Row 2 is ann's account now that the notes folder has moved the accounts down by one.
        dialog->lstStores->setCurrentRow(2);
        ui_->QueueAnswer(MsgAnswer::No);
        dialog->cmdStoreRemove->click();
        QCOMPARE(ui_->Messages().back().buttons, MsgButtons::YesNo);
        QVERIFY(ui_->Messages().back().text.startsWith(
            QStringLiteral("Remove the account ann@example.org? Its offline copy is deleted")));
        QVERIFY(accounts.removed.isEmpty());

        // Selected again, so the second attempt does not depend on the selection outlasting the
        // refused one.
        dialog->lstStores->setCurrentRow(2);
        ui_->QueueAnswer(MsgAnswer::Yes);
        dialog->cmdStoreRemove->click();
        QCOMPARE(accounts.removed, QStringList{QStringLiteral("ann@example.org")});
        // Left are the mail directory, the notes folder and bob's account.
        QCOMPARE(dialog->lstStores->count(), 3);
        QCOMPARE(Stored(keys::Stores), maildir + QLatin1Char(':') + notes);
        QVERIFY(dialog->TakeStoresChanged());
    }

    // A cancelled chooser, a store already listed and a path that the ":"-separated list could
    // not keep apart change nothing; only the last one says why.
    void dataSourceNotAdded_data()
    {
        // "<cancel>" stands for Cancel, "<listed>" for the store that is listed already.
        QTest::addColumn<QString>("chosen");
        // Empty when no message at all is expected.
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << QStringLiteral("<cancel>") << QString();
        QTest::newRow("already listed") << QStringLiteral("<listed>") << QString();
        // Joined to the listed store, this path would be cut into "/srv/a" and "b" when the list
        // is read back.
        QTest::newRow("colon in the path") << QStringLiteral("/srv/a:b")
                                           << QStringLiteral("'/srv/a:b' cannot be a data source: its path holds \":\".");
    }

    void dataSourceNotAdded()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        // The folder is made anew for each row, after the row table has been built, so the table
        // can only hold "<listed>" and the real path is put in here.
        const QString listed = MakeDir(QStringLiteral("data/Inbox"));
        Store(keys::Stores, listed);
        const auto dialog = Open();
        if (chosen == QStringLiteral("<cancel>"))
            ui_->QueueOpenChoice(std::nullopt);
        else
            ui_->QueueOpenChoice(chosen == QStringLiteral("<listed>") ? listed : chosen);
        dialog->cmdStoreAddFolder->click();
        QCOMPARE(Entries(*dialog->lstStores), QStringList{listed});
        QCOMPARE(Stored(keys::Stores), listed);
        QVERIFY(!dialog->TakeStoresChanged());
        QCOMPARE(ui_->MessageTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // With TIDEWELL_STORES set the variable names the stores of the run: nothing to choose here.
    // Without any store the list says so; it is read again at each opening.
    void dataSourcesByVariableAndNone()
    {
        const QString named = MakeDir(QStringLiteral("data/Named"));
        // Set before Open, which reads the variable when it fills the list.
        qputenv("TIDEWELL_STORES", named.toUtf8());
        auto dialog = Open();
        QCOMPARE(Entries(*dialog->lstStores), QStringList{named});
        QVERIFY(dialog->lblStoresFrom->text().contains(QStringLiteral("TIDEWELL_STORES")));
        for (QPushButton* button :
             {dialog->cmdStoreAddFolder, dialog->cmdStoreAddFile, dialog->cmdStoreRemove, dialog->cmdStoreUsual})
            QVERIFY(!button->isEnabled());

        qputenv("TIDEWELL_STORES", QByteArray());
        // The same dialog is shown again instead of a new one being made: showing it reads the
        // sources afresh. With the variable empty and nothing in the home folder, no store is left
        // to list.
        dialog->show();
        QVERIFY(dialog->lstStores->count() == 0);
        // Adding has to work with an empty list, or there would be no way to name a first store.
        QVERIFY(dialog->cmdStoreAddFolder->isEnabled());
        QVERIFY(dialog->lblStoresFrom->text().startsWith(QStringLiteral("No data source was found")));
    }

    // Close is the only way out: Escape leaves the dialog open and stores nothing.
    // The item cache's setting is on unless stored off, and Close stores the box's state.
    void itemCacheSetting()
    {
        auto dialog = Open();
        dialog->LoadSettings();
        // Nothing has been stored yet, so this is the default.
        QVERIFY(dialog->chkItemCache->isChecked());
        dialog->chkItemCache->setChecked(false);
        dialog->cmdClose->click();
        QCOMPARE(Stored(keys::ItemCache), QStringLiteral("0"));
        // A new dialog, so the unchecked box can only come from the store and not from a control
        // left as it was.
        dialog = Open();
        dialog->LoadSettings();
        QVERIFY(!dialog->chkItemCache->isChecked());
    }

    // Clear cache runs the clearer it was given and says what came of it.
    void clearCache_data()
    {
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QString>("message");
        QTest::newRow("cleared") << true
                                 << QStringLiteral("The item cache was cleared: the next export reads every item.");
        QTest::newRow("not cleared") << false << QStringLiteral("The item cache could not be cleared.");
    }
    void clearCache()
    {
        QFETCH(bool, cleared);
        QFETCH(QString, message);
        const auto dialog = Open();
        int calls = 0;
        // The clearer reports success by its result, which picks the message. It refers to
        // variables of this test, so it must not be called after the test returns.
        dialog->SetCacheClearer([&] {
            ++calls;
            return cleared;
        });
        dialog->cmdClearCache->click();
        // One click runs the clearer once; a second run could go unnoticed in the message.
        QCOMPARE(calls, 1);
        QCOMPARE(ui_->MessageTexts(), QStringList{message});
    }

    // A plain QDialog rejects itself on Escape, so the dialog has to take the key for itself to
    // stay open.
    void escapeDoesNotLeave()
    {
        const auto dialog = Open();
        dialog->show();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        // Close would have written the default extension list here, and "-" as the command line,
        // so the missing key and the missing value show that nothing was saved.
        QCOMPARE(Stored(keys::AttExtFilterList), QStringLiteral("<missing>"));
        QCOMPARE(Registered(), std::nullopt);
    }
};

// Supplies main() and the application object that widgets need. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file needs there, after the class.
QTEST_MAIN(TestFrmSettings)
#include "tst_frmsettings.moc"
