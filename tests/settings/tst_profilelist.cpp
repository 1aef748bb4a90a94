// The profile list: start-up, the first run, adding and deleting profiles, over a real settings
// file. The profile box is a plain list that records what is done to it.

#include "settings/Keys.h"
#include "settings/ProfileList.h"
#include "settings/SettingsStore.h"
#include "support/ScriptedUi.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using tw::test::ScriptedUi;

namespace {

// Stands in for the window's profile box: the list functions act on it through ProfileBox, and the
// tests then read its state. Selecting and preparing the first run are written to calls in the
// order they happen; clearing, appending and removing show up in entries alone.
class ListBox final : public ProfileBox {
public:
    QStringList ProfileEntries() const override { return entries; }
    int SelectedProfileEntry() const override { return selected; }
    void ClearProfileEntries() override
    {
        entries.clear();
        // An index kept from before the clearing would make Current() read past the end of the
        // emptied list.
        selected = -1;
    }
    void AppendProfileEntry(const QString& name) override { entries << name; }
    void RemoveProfileEntry(int index) override
    {
        entries.removeAt(index);
        // The selection is dropped whichever row was removed. Code that deletes a profile
        // therefore has to select another one itself, or Current() stays empty.
        selected = -1;
    }
    void SelectProfileEntry(int index) override
    {
        selected = index;
        // Records the name instead of the index, so selecting row 0 of Work and Home gives
        // "selected:Work". The index must be a row that exists, since at() does not accept -1 or
        // one past the end.
        calls << QStringLiteral("selected:") + entries.at(index);
    }
    void PrepareFirstRun() override { calls << QStringLiteral("first run"); }

    // Gives a null string when no row is selected. QString compares null and empty as equal, so
    // the tests can match this against an empty expected name.
    QString Current() const { return selected < 0 ? QString() : entries.at(selected); }

    QStringList entries;
    int selected = -1;
    QStringList calls;
};

}  // namespace

// Each test puts profiles into the store, queues what the user will type or answer, calls one of
// the list functions with a ListBox, and then compares three places: the box, the stored section
// and the messages shown. Answers have to be queued before the call, because the dialogs are
// answered while it runs.
class TestProfileList : public QObject {
    Q_OBJECT

private:
    // Declared before store_, so it is destroyed after it: the store is gone before the folder
    // with its files is removed.
    QTemporaryDir dir_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<ScriptedUi> ui_;
    // Numbers the settings files. It is raised before use, so the first file is settings1.db.
    int run_ = 0;

    // Profile names are the keys of the section "Profiles"; their values are ignored here. The
    // names come back in the order the store lists them, so comparisons with this result check the
    // order as well.
    QStringList StoredProfiles() const
    {
        QStringList names;
        for (const auto& entry : store_->ListSection(QStringLiteral("Profiles")))
            names << entry.first;
        return names;
    }

    // Writes each name as a key with an empty value, in the order given. It touches the store
    // alone; a test that does not load the list has to fill its box by hand.
    void AddStored(const QStringList& names)
    {
        for (const QString& name : names)
            store_->WriteSetting(QStringLiteral("Profiles"), name, QString());
    }

private slots:
    // Qt Test runs init before every data row as well as before every plain test, so the four rows
    // of loadSelectsLastProfile use four separate files.
    void init()
    {
        // A store of its own per test, so that no profile of another test is listed.
        store_ = std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("settings%1.db").arg(++run_)));
        // Messages and queued replies belong to this object, so a fresh one keeps those of the
        // previous row out of the counts.
        ui_ = std::make_unique<ScriptedUi>();
    }

    // A last profile is found without regard to case, and the entry keeps its stored spelling:
    // "HOME" selects Home. With no usable last profile the choice falls on the first stored entry,
    // Work.
    void loadSelectsLastProfile_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("selected");
        QTest::newRow("last profile") << QStringLiteral("Home") << QStringLiteral("Home");
        QTest::newRow("last profile in other case") << QStringLiteral("HOME") << QStringLiteral("Home");
        QTest::newRow("no last profile") << QString() << QStringLiteral("Work");
        QTest::newRow("last profile gone") << QStringLiteral("Old") << QStringLiteral("Work");
    }
    void loadSelectsLastProfile()
    {
        QFETCH(QString, last);
        QFETCH(QString, selected);
        AddStored({QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Travel")});
        // For the row without a last profile the key is not written at all, so that row covers a
        // missing key and not an empty value.
        if (!last.isEmpty())
            store_->WriteSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), last);
        ui_->ExpectNoMessages();
        ListBox box;
        // Shows that loading clears the box first; otherwise four entries would be found below
        // instead of three.
        box.entries << QStringLiteral("left over");
        LoadProfileList(*store_, *ui_, box);
        // In the store's order, not sorted; one selection, which runs the sequence once.
        QCOMPARE(box.entries, (QStringList{QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Travel")}));
        QCOMPARE(box.calls, QStringList{QStringLiteral("selected:") + selected});
    }

    // No profile at all: the splash goes and the link is made, the user is told, and asked for a
    // name; Cancel leaves the program without a profile.
    void firstRun_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("named") << QStringLiteral("Work")
                               << QStringList{QStringLiteral("first run"), QStringLiteral("selected:Work")};
        QTest::newRow("cancelled") << QString() << QStringList{QStringLiteral("first run")};
    }
    void firstRun()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, calls);
        // An empty text is how these tests cancel the input dialog.
        ui_->QueueInput(typed);
        ListBox box;
        LoadProfileList(*store_, *ui_, box);
        QCOMPARE(box.calls, calls);
        QCOMPARE(ui_->Messages().size(), std::size_t{1});
        const ScriptedUi::Message& message = ui_->Messages().front();
        QCOMPARE(message.text,
                 QStringLiteral("You do not have any profiles defined yet. Please specify one in the next dialog."));
        QCOMPARE(message.icon, MsgIcon::Information);
        QCOMPARE(message.title, QStringLiteral("Profile"));
        // One question also in the cancelled row: the user is not asked again after Cancel.
        QCOMPARE(ui_->Inputs().size(), std::size_t{1});
        QCOMPARE(ui_->Inputs().front().prompt, QStringLiteral("Enter a new name for your profile"));
        QCOMPARE(ui_->Inputs().front().title, QStringLiteral("New profile"));
        QCOMPARE(ui_->Inputs().front().defaultText, QString());
        // In the cancelled row nothing is selected, so Current() is null and equals the empty
        // typed text.
        QCOMPARE(box.Current(), typed);
        QCOMPARE(StoredProfiles(), typed.isEmpty() ? QStringList() : QStringList{typed});
    }

    void newProfile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");  // empty: added
        QTest::newRow("new name") << QStringLiteral("Travel") << QString();
        QTest::newRow("blanks only, kept as typed") << QStringLiteral("   ") << QString();
        QTest::newRow("slash and question mark") << QStringLiteral("a/b?") << QString();
        QTest::newRow("other case of an existing name")
            << QStringLiteral("work") << QStringLiteral("Profile named 'work already exists, please choose another name");
        // The stored name is "äpfel", so the row fails if the comparison folds only the letters A
        // to Z.
        QTest::newRow("capitals beyond ASCII") << QStringLiteral("ÄPFEL")
                                               << QStringLiteral("Profile named 'ÄPFEL already exists, please choose another name");
        // Refusal is empty here too, as it is for an added name. The test tells the two apart by
        // the typed text.
        QTest::newRow("cancelled") << QString() << QString();
    }
    void newProfile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        AddStored({QStringLiteral("Work"), QStringLiteral("äpfel")});
        ListBox box;
        // NewProfile runs without a load before it, so the box is given the same names as the
        // store. The test does not show which of the two the duplicate check reads.
        box.entries = QStringList{QStringLiteral("Work"), QStringLiteral("äpfel")};
        // Set directly, not through SelectProfileEntry, so that calls holds nothing but what
        // NewProfile does.
        box.selected = 0;
        ui_->QueueInput(typed);
        const bool added = NewProfile(*store_, *ui_, box);
        // Three blanks are not an empty text, so "   " counts as added; "work" fails on its
        // refusal and Cancel on the empty text.
        QCOMPARE(added, refusal.isEmpty() && !typed.isEmpty());
        if (added) {
            QCOMPARE(box.entries.last(), typed);
            QCOMPARE(box.calls, QStringList{QStringLiteral("selected:") + typed});
            QCOMPARE(StoredProfiles().last(), typed);
            QVERIFY(ui_->Messages().empty());
            return;
        }
        // Refused or cancelled, both the box and the store must still hold the two names from the
        // start. Cancelling also shows no message.
        QCOMPARE(box.entries.size(), 2);
        QVERIFY(box.calls.isEmpty());
        QCOMPARE(StoredProfiles().size(), 2);
        QCOMPARE(ui_->MessageTexts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        if (!refusal.isEmpty()) {
            QCOMPARE(ui_->Messages().front().icon, MsgIcon::Critical);
            QCOMPARE(ui_->Messages().front().title, QStringLiteral("New profile"));
        }
    }

    void deleteProfile_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("answer");  // MsgAnswer
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("selected");
        const QStringList three{QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Travel")};
        QTest::newRow("yes: the first one left becomes current")
            << three << 2 << int(MsgAnswer::Yes) << QStringList{QStringLiteral("Work"), QStringLiteral("Home")}
            << QStringLiteral("Work");
        // Home moves up to row 0 when Work is removed, so the new selection has the same index as
        // the deleted profile but another name.
        QTest::newRow("deleting the first") << three << 0 << int(MsgAnswer::Yes)
                                            << QStringList{QStringLiteral("Home"), QStringLiteral("Travel")}
                                            << QStringLiteral("Home");
        QTest::newRow("no") << three << 1 << int(MsgAnswer::No) << three << QStringLiteral("Home");
        // With no entry left there is nothing to select, and the removal itself has already set
        // the index to -1.
        QTest::newRow("the only profile") << QStringList{QStringLiteral("Work")} << 0 << int(MsgAnswer::Yes)
                                          << QStringList() << QString();
    }
    void deleteProfile()
    {
        QFETCH(QStringList, profiles);
        QFETCH(int, current);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        QFETCH(QString, selected);
        AddStored(profiles);
        const QString name = profiles.at(current);
        // Gives the profile a section of its own with one key. Without it the section would be
        // empty from the start, and the last check could not tell Yes from No.
        store_->WriteSetting(keys::ProfileSection(name), QStringLiteral("AttSize"), QStringLiteral("25"));
        ListBox box;
        box.entries = profiles;
        box.selected = current;
        ui_->QueueAnswer(static_cast<MsgAnswer>(answer));
        DeleteProfile(*store_, *ui_, box);
        QCOMPARE(ui_->MessageTexts(),
                 QStringList{QStringLiteral("Are you sure you want to delete profile '") + name + QStringLiteral("' ?")});
        QCOMPARE(ui_->Messages().front().icon, MsgIcon::Question);
        QCOMPARE(ui_->Messages().front().buttons, MsgButtons::YesNo);
        QCOMPARE(ui_->Messages().front().title, QStringLiteral("Delete profile"));
        QCOMPARE(box.entries, left);
        QCOMPARE(StoredProfiles(), left);
        QCOMPARE(box.Current(), selected);
        const bool deleted = answer == int(MsgAnswer::Yes);
        // After Yes the profile's own settings must be gone along with its name in the list; after
        // No the key written above must still be there.
        QCOMPARE(store_->ListSection(keys::ProfileSection(name)).isEmpty(), deleted);
    }

    // Deleting the only profile empties the list; at the next start the first run comes back.
    void firstRunAfterTheLastProfileWasDeleted()
    {
        AddStored({QStringLiteral("Work")});
        ListBox box;
        LoadProfileList(*store_, *ui_, box);
        QCOMPARE(box.Current(), QStringLiteral("Work"));
        ui_->QueueAnswer(MsgAnswer::Yes);
        QVERIFY(DeleteProfile(*store_, *ui_, box));
        QVERIFY(box.entries.isEmpty());

        // A second, empty box over the same store plays the part of the next program start.
        ListBox next;
        ui_->QueueInput(QString());
        LoadProfileList(*store_, *ui_, next);
        QCOMPARE(next.calls, QStringList{QStringLiteral("first run")});
    }

    // An empty box has no selected row. The call returns false before any question is asked.
    void deleteWithoutProfileDoesNothing()
    {
        ui_->ExpectNoMessages();
        ListBox box;
        QVERIFY(!DeleteProfile(*store_, *ui_, box));
    }

    void selectByName()
    {
        ListBox box;
        box.entries = QStringList{QStringLiteral("abc"), QStringLiteral("My Mail")};
        QVERIFY(SelectProfileByName(box, QStringLiteral("MY MAIL")));
        QCOMPARE(box.Current(), QStringLiteral("My Mail"));
        // A name that is not found leaves the selection alone, which is why calls still holds the
        // single entry from the search before.
        QVERIFY(!SelectProfileByName(box, QStringLiteral("nothere")));
        QCOMPARE(box.calls, QStringList{QStringLiteral("selected:My Mail")});
    }
};

QTEST_GUILESS_MAIN(TestProfileList)
#include "tst_profilelist.moc"
