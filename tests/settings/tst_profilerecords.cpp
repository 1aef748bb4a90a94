// The profile records over a real settings file and the real folder tree.

#include "settings/Keys.h"
#include "settings/ProfileRecords.h"
#include "settings/SettingsStore.h"
#include "support/RecordingStatus.h"
#include "tree/FolderTree.h"
#include "tree/TreeFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tw;

namespace {

// Keeps each state in the order it was set. Comparing with {true, false} thus proves that the busy
// pointer was switched on once and off again once, in that order.
class RecordingPointer final : public BusyPointer {
public:
    void SetBusyPointer(bool busy) override { states.push_back(busy); }
    std::vector<bool> states;
};

// What the window shows before a profile is read: the controls as the window creates them.
ProfileOptions WindowAsCreated()
{
    // Periods is "1" here while a new profile reads as "2", so a test can tell a default from a
    // value left as shown. AttSize is "50" in both cases and cannot show that difference.
    ProfileOptions shown;
    shown.Periods = QStringLiteral("1");
    shown.AttSize = QStringLiteral("50");
    return shown;
}

// Puts the six options into one text, so a failed comparison shows them all at once. The order is
// fixed and is not the order in which they are saved: there AutoRefresh comes before Att. A single
// arg() call fills all the places, so a percent sign in a value is not taken for a place.
QString Options(const ProfileOptions& o)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(CheckStateText(o.CheckDate), o.Periods, o.PeriodType, CheckStateText(o.Att), o.AttSize,
             CheckStateText(o.AutoRefresh));
}

}  // namespace

class TestProfileRecords : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<SettingsStore> store_;
    test::RecordingStatus status_;
    RecordingPointer pointer_;
    // Written out as a literal, so the tests also fix which section the profile "Work" is kept in.
    const QString section_ = QStringLiteral("Profile_Work");

    // Gives "key=value" texts in the order the store lists them, so a comparison covers names,
    // values and order together.
    QStringList SectionKeys(const QString& section) const
    {
        QStringList keys;
        for (const auto& entry : store_->ListSection(section))
            keys << entry.first + QLatin1Char('=') + entry.second;
        return keys;
    }

    // \S (store), \S\Inbox, \S\Inbox\Old, \S\Calendar.
    static void AddFolders(FolderTree& tree)
    {
        tree.AddFolder(QStringLiteral("\\S"), QStringLiteral("TODAY"), false);
        tree.AddFolder(QStringLiteral("\\S\\Inbox\\Old"), QStringLiteral("MAIL"), false);
        tree.AddFolder(QStringLiteral("\\S\\Calendar"), QStringLiteral("APPOINTMENT"), false);
        tree.SetKind(tree.Node(1), std::nullopt);
    }

private slots:
    void init()
    {
        store_ = std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("settings.db")));
        // All tests of this class share one settings file, so what an earlier one saved has to be
        // removed.
        store_->RemoveSection(section_);
        // The section used when the profile name is empty; the "no profile" row of saveProfile
        // writes to it.
        store_->RemoveSection(QStringLiteral("Profile_"));
        status_.calls.clear();
        pointer_.states.clear();
    }

    // The same text goes through both readers. A check state is one of 0, 1 and 2; a truth value
    // may be any number, where zero is false, or the words true and false in any case. So "3" is
    // no check state but still true.
    void readValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("checkState");  // -1: not a check state
        QTest::addColumn<int>("truth");       // -1: not a truth value
        QTest::newRow("0") << QStringLiteral("0") << 0 << 0;
        QTest::newRow("1") << QStringLiteral("1") << 1 << 1;
        QTest::newRow("grey") << QStringLiteral("2") << 2 << 1;
        QTest::newRow("3") << QStringLiteral("3") << -1 << 1;
        QTest::newRow("-1") << QStringLiteral("-1") << -1 << 1;
        QTest::newRow("True") << QStringLiteral("True") << -1 << 1;
        QTest::newRow("fALSE") << QStringLiteral("fALSE") << -1 << 0;
        QTest::newRow("TRUE with blanks") << QStringLiteral(" TRUE ") << -1 << 1;
        // The fraction must not be cut to a whole number first: 0.5 would become 0 and read as
        // false.
        QTest::newRow("fraction") << QStringLiteral("0.5") << -1 << 1;
        QTest::newRow("zero fraction") << QStringLiteral("0.0") << -1 << 0;
        QTest::newRow("word") << QStringLiteral("yes") << -1 << -1;
        QTest::newRow("empty") << QString() << -1 << -1;
    }
    void readValues()
    {
        QFETCH(QString, text);
        QFETCH(int, checkState);
        QFETCH(int, truth);
        const auto state = ReadCheckState(text);
        // Both readers can return no value, which is turned into -1 here. That number cannot be
        // mistaken for a result, since check states run from 0 to 2 and truth values are 0 or 1.
        QCOMPARE(state ? static_cast<int>(*state) : -1, checkState);
        const auto value = ReadTruthValue(text);
        QCOMPARE(value ? int(*value) : -1, truth);
    }

    // Each option is read on its own; a stored value its control cannot take leaves it as shown.
    void readProfileOptions_data()
    {
        QTest::addColumn<QStringList>("stored");  // key=value
        QTest::addColumn<QString>("expected");    // CheckDate|Periods|PeriodType|Att|AttSize|AutoRefresh
        QTest::newRow("new profile: the defaults") << QStringList() << QStringLiteral("1|2|months|0|50|1");
        QTest::newRow("all stored") << QStringList{QStringLiteral("CheckDate=0"), QStringLiteral("Periods=3"),
                                                   QStringLiteral("PeriodType=weeks"), QStringLiteral("Att=1"),
                                                   QStringLiteral("AttSize=250"), QStringLiteral("AutoRefresh=0")}
                                    << QStringLiteral("0|3|weeks|1|250|0");
        // The shown unit is "days" and the default is "months", so "days" in the result proves
        // that the unknown unit was refused and not replaced by the default.
        QTest::newRow("unknown unit keeps the shown one")
            << QStringList{QStringLiteral("PeriodType=fortnights")} << QStringLiteral("1|2|days|0|50|1");
        QTest::newRow("unit in other case is not an entry")
            << QStringList{QStringLiteral("PeriodType=Years")} << QStringLiteral("1|2|days|0|50|1");
        // The three refused values keep the shown states 0, 1 and 0, each the opposite of its
        // default. Periods and PeriodType have no key and become 2 and months.
        QTest::newRow("check states that are no number or out of range")
            << QStringList{QStringLiteral("CheckDate=yes"), QStringLiteral("Att=7"), QStringLiteral("AutoRefresh=")}
            << QStringLiteral("0|2|months|1|50|0");
        QTest::newRow("grey is shown as grey") << QStringList{QStringLiteral("Att=2")}
                                               << QStringLiteral("1|2|months|2|50|1");
        QTest::newRow("texts are taken as they are")
            << QStringList{QStringLiteral("Periods= 1 2"), QStringLiteral("AttSize=lots")}
            << QStringLiteral("1| 1 2|months|0|lots|1");
    }
    void readProfileOptions()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, expected);
        // Splits at the first equals sign: "AutoRefresh=" stores an empty value, and "Periods= 1
        // 2" keeps its leading blank.
        for (const QString& pair : stored)
            store_->WriteSetting(section_, pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        ProfileOptions shown = WindowAsCreated();
        shown.PeriodType = QStringLiteral("days");
        shown.Att = CheckState::Checked;  // what the window showed before: kept where the value is refused
        shown.AutoRefresh = CheckState::Clear;
        shown.CheckDate = CheckState::Clear;
        QCOMPARE(Options(ReadProfileOptions(*store_, QStringLiteral("Work"), shown)), expected);
    }

    // Every node takes its stored check; a node without a key is cleared, one whose value is no
    // truth value keeps its check.
    void readProfileFolders()
    {
        FolderTree tree;
        AddFolders(tree);
        // Everything starts checked, so that a cleared node can be told from one that was never
        // touched.
        for (int i = 1; i <= tree.Count(); ++i)
            tree.SetChecked(tree.Node(i), true);
        store_->WriteSetting(section_, QStringLiteral("\\S\\INBOX"), QStringLiteral("TRUE"));  // names ignore case
        store_->WriteSetting(section_, QStringLiteral("\\S\\Inbox\\Old"), QStringLiteral("0"));
        store_->WriteSetting(section_, QStringLiteral("\\S\\Calendar"), QStringLiteral("perhaps"));
        ReadProfileFolders(*store_, QStringLiteral("Work"), tree, status_, pointer_);
        // \S is missing because it has no key, and Old because its value is 0. Inbox is checked by
        // its stored TRUE, found in spite of the other case, and Calendar keeps its check because
        // "perhaps" is refused.
        QCOMPARE(test::CheckedKeys(tree), (QStringList{QStringLiteral("\\S\\Inbox"), QStringLiteral("\\S\\Calendar")}));
        QCOMPARE(status_.calls.size(), std::size_t{2});
        QCOMPARE(status_.calls[0].action, QStringLiteral("Reading profile..."));
        QCOMPARE(status_.calls[1].action, QStringLiteral("Profile read."));
        // Neither message carries a percentage.
        QVERIFY(!status_.calls[0].percent && !status_.calls[1].percent);
        QCOMPARE(pointer_.states, (std::vector<bool>{true, false}));
    }

    // A folder checked and saved, then cleared and saved again, leaves no key behind; a store's
    // node is saved with the type "TODAY"; keys of folders not in the tree stay.
    void saveProfileFolders()
    {
        FolderTree tree;
        AddFolders(tree);
        // A key for a folder that the tree does not have. Saving must go through the tree's nodes
        // and not empty the section first, or this key would be lost.
        store_->WriteSetting(section_, QStringLiteral("\\Gone\\Folder"), QStringLiteral("True"));
        tree.SetChecked(tree.Node(1), true);
        tree.SetChecked(*tree.Find(QStringLiteral("\\S\\Inbox\\Old")), true);
        SaveProfileFolders(*store_, QStringLiteral("Work"), tree, status_, pointer_);
        // A checked folder takes two keys, its path and its path with _ITEMTYPE. Inbox lies
        // between the two checked folders but is not checked itself, so it leaves no key.
        QCOMPARE(SectionKeys(section_),
                 (QStringList{QStringLiteral("\\Gone\\Folder=True"), QStringLiteral("\\S=True"),
                              QStringLiteral("\\S_ITEMTYPE=TODAY"), QStringLiteral("\\S\\Inbox\\Old=True"),
                              QStringLiteral("\\S\\Inbox\\Old_ITEMTYPE=MAIL")}));
        QCOMPARE(status_.LastAction(), QStringLiteral("Saving profile..."));
        // Saving reports its start and nothing at the end, unlike reading, which reports both.
        QCOMPARE(status_.calls.size(), std::size_t{1});
        QCOMPARE(pointer_.states, (std::vector<bool>{true, false}));

        tree.SetChecked(*tree.Find(QStringLiteral("\\S\\Inbox\\Old")), false);
        SaveProfileFolders(*store_, QStringLiteral("Work"), tree, status_, pointer_);
        // Both keys of Old are gone, the path and the type. \S was saved a second time and still
        // appears once.
        QCOMPARE(SectionKeys(section_), (QStringList{QStringLiteral("\\Gone\\Folder=True"), QStringLiteral("\\S=True"),
                                                     QStringLiteral("\\S_ITEMTYPE=TODAY")}));
    }

    // The options in their order, then the folders; with no profile the options go into the
    // section "Profile_" and the folder procedures do nothing.
    void saveProfile_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QStringList>("keys");
        // The order matters, since the keys are compared as a list: AutoRefresh is saved before
        // the two Att options.
        const QStringList options{QStringLiteral("CheckDate=2"), QStringLiteral("Periods=6"),
                                  QStringLiteral("PeriodType=weeks"), QStringLiteral("AutoRefresh=0"),
                                  QStringLiteral("Att=1"), QStringLiteral("AttSize=25")};
        QTest::newRow("named") << QStringLiteral("Work")
                               << options + QStringList{QStringLiteral("\\S\\Calendar=True"),
                                                        QStringLiteral("\\S\\Calendar_ITEMTYPE=APPOINTMENT")};
        QTest::newRow("no profile") << QString() << options;
    }
    void saveProfile()
    {
        QFETCH(QString, profile);
        QFETCH(QStringList, keys);
        FolderTree tree;
        AddFolders(tree);
        tree.SetChecked(*tree.Find(QStringLiteral("\\S\\Calendar")), true);
        ProfileOptions options;
        // All six values differ from the defaults of a new profile, so the reading back at the end
        // cannot succeed on defaults alone.
        options.CheckDate = CheckState::Grey;
        options.Periods = QStringLiteral("6");
        options.PeriodType = QStringLiteral("weeks");
        options.Att = CheckState::Checked;
        options.AttSize = QStringLiteral("25");
        options.AutoRefresh = CheckState::Clear;
        SaveProfile(*store_, profile, options, tree, status_, pointer_);
        QCOMPARE(SectionKeys(keys::ProfileSection(profile)), keys);
        // Status calls are expected exactly when there is a profile name. With an empty name the
        // checked Calendar leaves no key and no message.
        QCOMPARE(status_.calls.empty(), profile.isEmpty());
        // Read back, the options are the ones saved.
        QCOMPARE(Options(ReadProfileOptions(*store_, profile, WindowAsCreated())), Options(options));
    }

    void emptyProfileReadsNoFolders()
    {
        FolderTree tree;
        AddFolders(tree);
        // No key is stored for this node, so an actual reading would clear it. That it stays
        // checked shows that the empty name ended the call early.
        tree.SetChecked(tree.Node(2), true);
        ReadProfileFolders(*store_, QString(), tree, status_, pointer_);
        QVERIFY(tree.Node(2).Checked());
        QVERIFY(status_.calls.empty() && pointer_.states.empty());
    }

    void lastProfile()
    {
        SaveLastProfile(*store_, QStringLiteral("Work"));
        QCOMPARE(keys::ReadKey(*store_, keys::SectionSettings, keys::LastProfile), QStringLiteral("Work"));
        // An empty name replaces the earlier one. The check accepts an empty value as well as a
        // removed key, since both may read as an empty text.
        SaveLastProfile(*store_, QString());
        QCOMPARE(keys::ReadKey(*store_, keys::SectionSettings, keys::LastProfile), QString());
    }
};

QTEST_GUILESS_MAIN(TestProfileRecords)
#include "tst_profilerecords.moc"
