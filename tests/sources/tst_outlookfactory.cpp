/*
 * Checks how StoreDirectories picks the places to read from: the environment variable first, then
 * the stored list, then the usual places that exist under a home directory. Each data row
 * describes these inputs, and the test builds a throwaway home to match, so the real home is never
 * looked at. The last test covers the case where nothing is found and an Error has to explain what
 * to do.
 */
#include "sources/OutlookFactory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace tw::outlook;

namespace {

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

}  // namespace

class TestOutlookFactory : public QObject {
    Q_OBJECT

private slots:
    void storeDirectories_data()
    {
        // Kept apart from the text so that a row can tell an unset variable from one set to
        // nothing.
        QTest::addColumn<bool>("variableSet");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("usualPresent");  // made under the home directory
        QTest::addColumn<QStringList>("expected");      // "~" stands for the home directory

        const QStringList none;
        // The named paths are returned without having been created, so only the usual places are
        // tested for existence. Maildir is there and is still left out, because the first source
        // that names something wins alone.
        QTest::newRow("variable wins") << true << "/data/mail:/data/cal" << L({"/s"})
                                       << L({"Maildir"}) << L({"/data/mail", "/data/cal"});
        // Splitting at the colons gives five parts, three of them empty; "~/mail" and "/x" remain,
        // and the tilde is replaced by the home directory.
        QTest::newRow("variable with empty entries and ~")
            << true << ":~/mail::/x:" << none << none << L({"~/mail", "/x"});
        QTest::newRow("empty variable falls through to the stored list")
            << true << "" << L({"/s1", "~/s2"}) << none << L({"/s1", "~/s2"});
        QTest::newRow("only separators fall through")
            << true << "::" << L({"/s1"}) << none << L({"/s1"});
        QTest::newRow("stored list") << false << "" << L({"/s1", "", "/s2"})
                                     << L({"Maildir"}) << L({"/s1", "/s2"});
        // The result follows the function's own fixed order: contacts is created first here and
        // still comes last.
        QTest::newRow("usual places that exist, in their order")
            << false << "" << none
            << L({".local/share/contacts", "Maildir", ".calendars"})
            << L({"~/Maildir", "~/.calendars", "~/.local/share/contacts"});
        // Only the files ending in .pst count: notes.txt is passed over, and so is dir.pst, which
        // is a directory. Each file is listed by itself, A before b although b is made first.
        QTest::newRow("Outlook data files in their usual folder, in name order")
            << false << "" << none
            << L({"Maildir", "Documents/Outlook Files/b.pst", "Documents/Outlook Files/A.pst",
                           "Documents/Outlook Files/notes.txt", "Documents/Outlook Files/dir.pst/"})
            << L({"~/Maildir", "~/Documents/Outlook Files/A.pst", "~/Documents/Outlook Files/b.pst"});
        QTest::newRow("every usual place")
            << false << "" << none
            << L({"Maildir", "Mail", ".calendars", ".contacts", ".local/share/calendars",
                           ".local/share/contacts"})
            << L({"~/Maildir", "~/Mail", "~/.calendars", "~/.contacts",
                           "~/.local/share/calendars", "~/.local/share/contacts"});
        // PIM programs' own places: the program's directory, read as the program lays it out.
        QTest::newRow("PIM programs' places")
            << false << "" << none
            << L({".thunderbird/ab12.default/Mail/Local Folders", "snap/thunderbird/common/.thunderbird/",
                  ".local/share/evolution/mail/local", ".local/share/korganizer", ".local/share/local-mail",
                  ".claws-mail"})
            << L({"~/.thunderbird", "~/snap/thunderbird/common/.thunderbird", "~/.local/share/evolution",
                  "~/.local/share/korganizer", "~/.local/share/local-mail", "~/.claws-mail"});
    }
    void storeDirectories()
    {
        QFETCH(bool, variableSet);
        QFETCH(QString, variable);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, usualPresent);
        QFETCH(QStringList, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A name ending in "/" is a directory, one with an extension a file, others directories.
        for (const QString& path : usualPresent) {
            // The leading dot test covers names such as ".local/share/contacts", which would
            // otherwise be taken for files. "snap/thunderbird/common/.thunderbird/" has its dot
            // further in and therefore needs the slash at the end.
            if (path.endsWith(u'/') || !path.contains(u'.') || path.startsWith(u'.')) {
                QVERIFY(QDir(home.path()).mkpath(path));
                continue;
            }
            QVERIFY(QDir(home.path()).mkpath(QFileInfo(path).path()));
            QFile file(home.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Done only now because the home path is new for each row. The inputs keep their "~",
        // since expanding it is the function's work.
        expected.replaceInStrings(QStringLiteral("~"), home.path());

        const auto var = variableSet ? std::optional<QString>(variable) : std::nullopt;
        QCOMPARE(StoreDirectories(var, stored, home.path()), expected);
    }

    // A plain file where a usual directory would be is no store.
    void noStoreSaysHowToNameThem()
    {
        QTemporaryDir home;
        QFile file(home.filePath(QStringLiteral("Maildir")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        try {
            // The empty QString counts as a variable that is set but empty, so the search goes on
            // through the empty stored list to the usual places, where the plain file named
            // Maildir must not be accepted.
            StoreDirectories(QString(), QStringList(), home.path());
            QFAIL("no error");
        } catch (const Error& e) {
            // The message has to name the variable to set and list the usual places in their short
            // "~" form.
            QVERIFY2(e.Description().contains(QStringLiteral("TIDEWELL_STORES")), qPrintable(e.Description()));
            QVERIFY(e.Description().contains(QStringLiteral("~/.local/share/calendars")));
        }
    }
};

QTEST_GUILESS_MAIN(TestOutlookFactory)
#include "tst_outlookfactory.moc"
