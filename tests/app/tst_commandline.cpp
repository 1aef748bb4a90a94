/*
 * Table-driven checks feed command texts, argument lists, registered start lines and dialog
 * filters to the parsing functions and compare what comes back. Qt Test runs a slot once per row
 * of its matching _data slot, and QFETCH picks the values up by column name, so the names and
 * types in both must agree. The tables lean on one another: ParseArguments turns arguments into a
 * command text, ParseCommandLine reads that text, and the registered lines are split and then read
 * back into the same form. The slots share no state; those that need a registry file build it in a
 * temporary directory of their own.
 */
#include "app/CommandLine.h"
#include "app/OnConnect.h"
#include "app/QtUi.h"
#include "settings/DialogSettings.h"
#include "settings/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tw;

namespace {

// An expected profile option: a name, or none.
QString None()
{
    // The marker keeps an absent value apart from an empty one, which a plain QString comparison
    // could not do: QString() and "" compare equal.
    return QStringLiteral("<none>");
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("exportNow");
        // Values are streamed in the order the columns were added, so a new column needs its value
        // at the same place here. The text goes through fromUtf8 because some rows hold letters
        // outside ASCII.
        auto row = [](const char* name, const char* text, bool help, bool close, const QString& profile,
                      bool exportNow) {
            QTest::newRow(name) << QString::fromUtf8(text) << help << close << profile << exportNow;
        };
        const QString abc = QStringLiteral("abc");
        row("nothing", "", false, false, None(), false);
        row("help", "/?", true, false, None(), false);
        // A question mark anywhere turns the whole text into a request for help: /export and
        // /close are both there, yet both flags stay false. The next rows show that it needs
        // neither a slash nor a word of its own.
        row("question mark beside options", "/export /? /close", true, false, None(), false);
        row("question mark in a name", "/profile=a?b /export /close", true, false, None(), false);
        row("bare question mark", "?", true, false, None(), false);
        row("profile", "/profile=abc", false, false, abc, false);
        row("profile in capitals", "/PROFILE=ABC", false, false, QStringLiteral("ABC"), false);
        // Up to two blanks may stand between the option and its =. With a third the profile counts
        // as absent, not as empty.
        row("one blank before =", "/profile =abc", false, false, abc, false);
        row("two blanks before =", "/profile  =abc", false, false, abc, false);
        row("three blanks before =", "/profile   =abc", false, false, None(), false);
        row("colon", "/profile:abc", false, false, None(), false);
        // The = must belong to the option itself; one further along, in /x=1, must not be taken
        // for it and yield the name "1".
        row("colon with a later =", "/profile:abc /x=1", false, false, None(), false);
        row("blank instead of =", "/profile abc", false, false, None(), false);
        // One extra letter before the = is tolerated, as one or two blanks are, while the four of
        // "name" in the next row are too many.
        row("profiles=", "/profiles=abc", false, false, abc, false);
        row("profilename=", "/profilename=abc", false, false, None(), false);
        row("name with blanks", "/profile=My Mail /export /close", false, true, QStringLiteral("My Mail"), true);
        row("blanks around the name", "/profile=   abc   /close", false, true, abc, false);
        // A name runs to the next slash, not to the next blank. That lets "My Mail" stand without
        // quotes, and here it gives the name abc as well as the export.
        row("name ends at the slash", "/profile=abc/export", false, false, abc, true);
        row("first profile counts", "/profile=a /profile=b", false, false, QStringLiteral("a"), false);
        // A slash directly behind the = does not end the name. The same characters are then read
        // twice: as the name "/export" and as the export option.
        row("leading slash stays", "/profile=/export", false, false, QStringLiteral("/export"), true);
        // The option is present with an empty name, so the optional holds an empty string and
        // value_or does not fall back to the marker.
        row("empty name", "/profile=", false, false, QString(), false);
        row("tab stays in the name", "/profile=a\tb", false, false, QStringLiteral("a\tb"), false);
        row("options anywhere", "/close /export /profile=abc", false, true, abc, true);
        row("no blanks needed", "/export/close/profile=abc", false, true, abc, true);
        // Options are found as the start of longer words too: "/exporting" contains "/export" and
        // "/closed" contains "/close".
        row("exporting and closed", "/exporting /closed", false, true, None(), true);
        row("mixed case", "/ExPoRt /cLoSe", false, true, None(), true);
        row("close alone", "/close", false, true, None(), false);
        row("export alone", "/export", false, false, None(), true);
        row("without slash", "export close profile=abc", false, false, None(), false);
        // A character whose capital is longer must not shift the name.
        row("sharp s before the option", "/größe /profile=abc", false, false, abc, false);
        // The capital form of ß is SS, one character longer. In this text the slash after the name
        // is at index 15, but at 16 once capitalised; cutting the original text at 16 would give
        // "Straße/" as the name.
        row("sharp s in the name", "/profile=Straße/close", false, true, QString::fromUtf8("Straße"), false);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, help);
        QFETCH(bool, close);
        QFETCH(QString, profile);
        QFETCH(bool, exportNow);
        const Command command = ParseCommandLine(text);
        QCOMPARE(command.showHelp, help);
        QCOMPARE(command.close, close);
        QCOMPARE(command.profileName.value_or(None()), profile);
        QCOMPARE(command.exportNow, exportNow);
    }

    // The arguments after the program's path: the "/" words joined with one blank, the GNU-style
    // options in their "/" meaning, or what is answered before any window opens.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");  // Invocation::Action
        QTest::addColumn<QString>("result");  // the command text, or the error
        // The actions travel through the table as int, a type the test data takes without the enum
        // being registered.
        const int run = int(Invocation::Action::Run);
        const int error = int(Invocation::Action::Error);
        auto row = [](const char* name, const QStringList& arguments, int action, const QString& result) {
            QTest::newRow(name) << arguments << action << result;
        };
        row("none", {}, run, QString());
        // The shell has split the name at its blank; joining the words restores it, and the name
        // then ends at the slash of /export.
        row("words joined with one blank", {QStringLiteral("/profile=My"), QStringLiteral("Mail"), QStringLiteral("/export")},
            run, QStringLiteral("/profile=My Mail /export"));
        // Here --profile takes the following argument whole, blank included, and the text carries
        // it without quotes.
        row("GNU forms", {QStringLiteral("--profile"), QStringLiteral("My Mail"), QStringLiteral("--export"),
                          QStringLiteral("--close")},
            run, QStringLiteral("/profile=My Mail /export /close"));
        row("--profile=", {QStringLiteral("--profile=Work"), QStringLiteral("/close")}, run,
            QStringLiteral("/profile=Work /close"));
        row("mixed in order", {QStringLiteral("/export"), QStringLiteral("--profile=a")}, run,
            QStringLiteral("/export /profile=a"));
        // Behind -- the word is passed on as it is and not turned into /export. Having no slash,
        // it asks for no export when the text is parsed.
        row("-- ends the options", {QStringLiteral("--"), QStringLiteral("--export")}, run, QStringLiteral("--export"));
        row("a lone dash is a word", {QStringLiteral("-")}, run, QStringLiteral("-"));
        row("a single-dash word", {QStringLiteral("-export")}, error, QStringLiteral("unknown option -export"));
        row("a single-dash letter", {QStringLiteral("/close"), QStringLiteral("-x")}, error,
            QStringLiteral("unknown option -x"));
        row("list", {QStringLiteral("--list")}, int(Invocation::Action::List), QString());
        // --list must stand alone, and so must --on-connect below, where the other argument comes
        // first: the order makes no difference to the error.
        row("list with more", {QStringLiteral("--list"), QStringLiteral("/export")}, error,
            QStringLiteral("option --list takes no other arguments"));
        row("on connect", {QStringLiteral("--on-connect")}, int(Invocation::Action::OnConnect), QString());
        row("on connect with more", {QStringLiteral("/close"), QStringLiteral("--on-connect")}, error,
            QStringLiteral("option --on-connect takes no other arguments"));
        // --no-cache leaves no trace in the command text; it is reported through the noCache flag,
        // which the arguments slot checks on every row.
        row("no cache", {QStringLiteral("--no-cache"), QStringLiteral("/export")}, run, QStringLiteral("/export"));
        // Help wins over the /export before it, and the command text is left empty rather than
        // holding what was read so far.
        row("help", {QStringLiteral("/export"), QStringLiteral("--help")}, int(Invocation::Action::Help), QString());
        row("-h", {QStringLiteral("-h")}, int(Invocation::Action::Help), QString());
        row("version", {QStringLiteral("--version")}, int(Invocation::Action::Version), QString());
        row("unknown", {QStringLiteral("--exprot")}, error, QStringLiteral("unknown option --exprot"));
        row("profile without a name", {QStringLiteral("--profile")}, error,
            QStringLiteral("option --profile needs a profile name"));
    }
    // The "/" words that begin none of the options, which an unattended run refuses and the
    // window's status line names.
    void unknownWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("unknown");
        // The word is reported without its value: "/profle=Home" is named as "/profle".
        QTest::newRow("misspelt profile") << QStringLiteral("/profle=Home /export /close")
                                          << QStringList{QStringLiteral("/profle")};
        QTest::newRow("two of them") << QStringLiteral("/exprot /clsoe")
                                     << QStringList{QStringLiteral("/exprot"), QStringLiteral("/clsoe")};
        // These words begin with an option and are carried out as that option, so reporting them
        // would contradict what the run does.
        QTest::newRow("options as substrings") << QStringLiteral("/exporting /closed /profiles=a") << QStringList();
        // A word starts at its slash, not after a blank, so "/sync" is noticed although it is
        // joined to the option before it.
        QTest::newRow("no blanks needed") << QStringLiteral("/profile=abc/export/sync")
                                          << QStringList{QStringLiteral("/sync")};
        QTest::newRow("any letter case") << QStringLiteral("/EXPORT /Close /pRoFiLe=x") << QStringList();
        // A slash counts as the start of a word when letters follow; a lone "/" and "/1" are
        // passed over.
        QTest::newRow("a slash without letters") << QStringLiteral("/export / /1") << QStringList();
        QTest::newRow("a dash word of a name") << QStringLiteral("/export /profile=Laptop -old") << QStringList();
    }
    void unknownWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, unknown);
        QCOMPARE(ParseCommandLine(text).unknownWords, unknown);
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, result);
        const Invocation invocation = ParseArguments(arguments);
        QCOMPARE(int(invocation.action), action);
        // The result column means the error text on Error rows and the command text on all others.
        // For help, list and version it is empty, so these must leave no command text behind.
        QCOMPARE(action == int(Invocation::Action::Error) ? invocation.error : invocation.commandLine, result);
        // The command is the text's own reading, made once here for the window and the rest.
        const Command command = ParseCommandLine(invocation.commandLine);
        QCOMPARE(invocation.command.showHelp, command.showHelp);
        QCOMPARE(invocation.command.close, command.close);
        QCOMPARE(invocation.command.profileName, command.profileName);
        QCOMPARE(invocation.command.exportNow, command.exportNow);
        QCOMPARE(invocation.noCache, arguments.contains(QStringLiteral("--no-cache")));
    }

    // A registered command line read back: the program's path taken off, the rest parsed by the
    // rules of the command line, so a profile name with blanks survives without quotes.
    void registeredCommandLine_data()
    {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<QString>("program");  // <none>: the line cannot be run
        QTest::addColumn<QString>("arguments");
        const QString program = QStringLiteral("/opt/Tide Well/bin/tidewell");
        const QString quote = QStringLiteral("\"");
        // The line comes from the function that writes the registration, so writer and reader are
        // checked against each other. The blank in the program's path makes the quotes matter.
        QTest::newRow("profile with blanks, close")
            << AutoStartCommandLine(program, true, QStringLiteral("My Mail"), true) << program
            << QStringLiteral("/export /profile=My Mail /close");
        QTest::newRow("no profiles") << AutoStartCommandLine(program, true, QString(), false) << program
                                     << QStringLiteral("/export /profile=");
        // Without the export the close option is not written either: the last argument is true,
        // yet nothing follows the path.
        QTest::newRow("the path alone") << AutoStartCommandLine(program, false, QString(), true) << program << QString();
        // Without quotes the path ends at the first blank, and the remainder becomes the
        // arguments.
        QTest::newRow("unquoted path") << QStringLiteral("/usr/bin/tidewell /export /profile=Work")
                                       << QStringLiteral("/usr/bin/tidewell") << QStringLiteral("/export /profile=Work");
        QTest::newRow("unquoted path alone") << QStringLiteral("/usr/bin/tidewell") << QStringLiteral("/usr/bin/tidewell")
                                             << QString();
        // The closing quote alone ends the path, so the arguments may follow it without a blank.
        QTest::newRow("no blank behind the quote") << quote + QStringLiteral("/usr/bin/tidewell") + quote + QStringLiteral("/close")
                                                   << QStringLiteral("/usr/bin/tidewell") << QStringLiteral("/close");
        QTest::newRow("no closing quote") << quote + QStringLiteral("/opt/a b /export") << None() << QString();
        QTest::newRow("empty quotes") << quote + quote + QStringLiteral(" /export") << None() << QString();
    }
    void registeredCommandLine()
    {
        QFETCH(QString, registered);
        QFETCH(QString, program);
        QFETCH(QString, arguments);
        QString problem;
        const auto line = SplitRegistered(registered, problem);
        QCOMPARE(line.has_value(), program != None());
        // A reason must be given exactly when no line is returned: a success leaves it empty, a
        // failure has to fill it.
        QCOMPARE(problem.isEmpty(), line.has_value());
        if (line) {
            QCOMPARE(line->program, program);
            QCOMPARE(line->arguments, arguments);
        }
    }

    // --on-connect runs what is registered, read as the command line is, or ends: at once with
    // nothing to do, or with a failure when what is registered cannot be run.
    void onConnect_data()
    {
        QTest::addColumn<QString>("registered");  // <none>: no registry file
        QTest::addColumn<QString>("commandLine");  // <none>: nothing to run
        QTest::addColumn<int>("exitCode");
        // The path is that of the running test program, quoted and followed by a blank so that
        // rows can append arguments. It needs an application object, which the main macro creates
        // before the data slots run.
        const QString self = QStringLiteral("\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\" ");
        QTest::newRow("registered") << self + QStringLiteral("/export /profile=Work /close")
                                    << QStringLiteral("/export /profile=Work /close") << 0;
        // Both blanks inside the name must survive, so the registered text cannot simply be split
        // into words and joined with one blank again.
        QTest::newRow("blanks in a name kept") << self + QStringLiteral("/profile=My  Mail /export")
                                               << QStringLiteral("/profile=My  Mail /export") << 0;
        // A registered line has no argument boundaries, so --profile takes the words up to the
        // next option, here "My" and "Mail", not just the first.
        QTest::newRow("GNU options") << self + QStringLiteral("--export --profile My Mail --close")
                                     << QStringLiteral("/export /profile=My Mail /close") << 0;
        // A registered "-" means switched off. Like a missing registry file it gives nothing to
        // run and exit code 0, which sets both apart from the failures below.
        QTest::newRow("off") << QStringLiteral("-") << None() << 0;
        QTest::newRow("never registered") << None() << None() << 0;
        QTest::newRow("no closing quote") << QStringLiteral("\"/usr/bin/tidewell /export") << None() << 1;
        // By the rule for unquoted paths the first word, "/export", would stand in the program's
        // place. The line is refused instead of being run with its first option lost.
        QTest::newRow("no program") << QStringLiteral("/export /profile=Work /close") << None() << 1;
        QTest::newRow("GNU options without program") << QStringLiteral("--export --profile Work") << None() << 1;
        // A registered line has to come to a plain run; help, another --on-connect or an argument
        // error ends with 1.
        QTest::newRow("--help") << self + QStringLiteral("--help") << None() << 1;
        QTest::newRow("--on-connect itself") << self + QStringLiteral("--on-connect") << None() << 1;
        QTest::newRow("--profile without a name") << self + QStringLiteral("/export --profile") << None() << 1;
        // The settings dialog writes a profile's name as it is; only the exact option words are
        // options there.
        QTest::newRow("a name word starting with a dash")
            << self + QStringLiteral("/export /profile=Laptop -old /close")
            << QStringLiteral("/export /profile=Laptop -old /close") << 0;
        // Typed as an argument, an unknown word such as --exprot is an error; in a registered line
        // "--old" stays part of the profile's name.
        QTest::newRow("a name word starting with two dashes")
            << self + QStringLiteral("/export /profile=Laptop --old") << QStringLiteral("/export /profile=Laptop --old")
            << 0;
    }
    void onConnect()
    {
        QFETCH(QString, registered);
        QFETCH(QString, commandLine);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.json"));
        if (registered != None()) {
            const QJsonObject values{{QStringLiteral("Tidewell"), registered}};
            const QJsonObject keys{{QString(autostart::KeyPath), values}};
            const QJsonObject roots{{QString(autostart::Root), keys}};
            // The file lives in this block so that its destructor flushes and closes it before the
            // store reads the path; otherwise the store could find it empty.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(roots).toJson());
        }
        const OnConnectRun run = ReadOnConnect(RegistryStore(path));
        QCOMPARE(run.run ? run.run->commandLine : None(), commandLine);
        QCOMPARE(run.exitCode, exitCode);
        if (run.run)
            QCOMPARE(int(run.run->action), int(Invocation::Action::Run));
    }

    // A registry file that cannot be read whole ends the run with a failure; a pipe is never
    // opened, so the run does not wait for a writer.
    void onConnectUnreadableRegistry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("damaged") << QStringLiteral("damaged");
        QTest::newRow("pipe") << QStringLiteral("pipe");
        QTest::newRow("directory") << QStringLiteral("directory");
    }
    void onConnectUnreadableRegistry()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.json"));
        if (kind == QLatin1String("damaged")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{");
        } else if (kind == QLatin1String("pipe")) {
            // The result is checked because a pipe that was not created would leave no registry at
            // all, a case that ends with 0 instead of 1.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        const OnConnectRun run = ReadOnConnect(RegistryStore(path));
        QVERIFY(!run.run);
        QCOMPARE(run.exitCode, 1);
    }

    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("suffix");  // given to a name typed without extension
        // The description already shows its pattern in brackets, so the pattern is not added a
        // second time; compare "Text" in the next row, which gets it.
        QTest::newRow("export file") << QStringLiteral("Tidewell (*.twf)|*.twf")
                                     << QStringList{QStringLiteral("Tidewell (*.twf)")} << QStringLiteral("twf");
        // The text is a chain of description and pattern pairs parted by bars. Semicolons between
        // patterns become blanks, and the suffix comes from the first pattern of the first pair:
        // txt, not md.
        QTest::newRow("two pairs") << QStringLiteral("Text|*.txt;*.md|All (*.*)|*.*")
                                   << QStringList{QStringLiteral("Text (*.txt *.md)"), QStringLiteral("All (*.*)")}
                                   << QStringLiteral("txt");
        // The pattern *.* names no extension, so nothing is appended to a typed name.
        QTest::newRow("any extension") << QStringLiteral("All|*.*") << QStringList{QStringLiteral("All (*.*)")}
                                       << QString();
        // Without a bar the text is passed through unchanged, and no suffix is taken from it
        // although it names *.png.
        QTest::newRow("qt form kept") << QStringLiteral("Images (*.png)")
                                      << QStringList{QStringLiteral("Images (*.png)")} << QString();
        QTest::newRow("empty") << QString() << QStringList() << QString();
    }
    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QFETCH(QString, suffix);
        QCOMPARE(QtNameFilters(filter), expected);
        QCOMPARE(FilterSuffix(filter), suffix);
    }
};

// This main creates a QCoreApplication, so the tests need no display. The moc file is included at
// the end because the class it refers to is defined in this source file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
