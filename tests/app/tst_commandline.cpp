#include "app/CommandLine.h"
#include "app/OnConnect.h"
#include "app/QtUi.h"
#include "settings/DialogSettings.h"
#include "settings/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;

namespace {

// An expected profile option: a name, or none.
QString None()
{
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
        auto row = [](const char* name, const char* text, bool help, bool close, const QString& profile,
                      bool exportNow) {
            QTest::newRow(name) << QString::fromUtf8(text) << help << close << profile << exportNow;
        };
        const QString abc = QStringLiteral("abc");
        row("nothing", "", false, false, None(), false);
        row("help", "/?", true, false, None(), false);
        row("question mark beside options", "/export /? /close", true, false, None(), false);
        row("question mark in a name", "/profile=a?b /export /close", true, false, None(), false);
        row("bare question mark", "?", true, false, None(), false);
        row("profile", "/profile=abc", false, false, abc, false);
        row("profile in capitals", "/PROFILE=ABC", false, false, QStringLiteral("ABC"), false);
        row("one blank before =", "/profile =abc", false, false, abc, false);
        row("two blanks before =", "/profile  =abc", false, false, abc, false);
        row("three blanks before =", "/profile   =abc", false, false, None(), false);
        row("colon", "/profile:abc", false, false, None(), false);
        row("colon with a later =", "/profile:abc /x=1", false, false, None(), false);
        row("blank instead of =", "/profile abc", false, false, None(), false);
        row("profiles=", "/profiles=abc", false, false, abc, false);
        row("profilename=", "/profilename=abc", false, false, None(), false);
        row("name with blanks", "/profile=My Mail /export /close", false, true, QStringLiteral("My Mail"), true);
        row("blanks around the name", "/profile=   abc   /close", false, true, abc, false);
        row("name ends at the slash", "/profile=abc/export", false, false, abc, true);
        row("first profile counts", "/profile=a /profile=b", false, false, QStringLiteral("a"), false);
        row("leading slash stays", "/profile=/export", false, false, QStringLiteral("/export"), true);
        row("empty name", "/profile=", false, false, QString(), false);
        row("tab stays in the name", "/profile=a\tb", false, false, QStringLiteral("a\tb"), false);
        row("options anywhere", "/close /export /profile=abc", false, true, abc, true);
        row("no blanks needed", "/export/close/profile=abc", false, true, abc, true);
        row("exporting and closed", "/exporting /closed", false, true, None(), true);
        row("mixed case", "/ExPoRt /cLoSe", false, true, None(), true);
        row("close alone", "/close", false, true, None(), false);
        row("export alone", "/export", false, false, None(), true);
        row("without slash", "export close profile=abc", false, false, None(), false);
        // A character whose capital is longer must not shift the name.
        row("sharp s before the option", "/größe /profile=abc", false, false, abc, false);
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
        const int run = int(Invocation::Action::Run);
        const int error = int(Invocation::Action::Error);
        auto row = [](const char* name, const QStringList& arguments, int action, const QString& result) {
            QTest::newRow(name) << arguments << action << result;
        };
        row("none", {}, run, QString());
        row("words joined with one blank", {QStringLiteral("/profile=My"), QStringLiteral("Mail"), QStringLiteral("/export")},
            run, QStringLiteral("/profile=My Mail /export"));
        row("GNU forms", {QStringLiteral("--profile"), QStringLiteral("My Mail"), QStringLiteral("--export"),
                          QStringLiteral("--close")},
            run, QStringLiteral("/profile=My Mail /export /close"));
        row("--profile=", {QStringLiteral("--profile=Work"), QStringLiteral("/close")}, run,
            QStringLiteral("/profile=Work /close"));
        row("mixed in order", {QStringLiteral("/export"), QStringLiteral("--profile=a")}, run,
            QStringLiteral("/export /profile=a"));
        row("-- ends the options", {QStringLiteral("--"), QStringLiteral("--export")}, run, QStringLiteral("--export"));
        row("a single dash is no option", {QStringLiteral("-export")}, run, QStringLiteral("-export"));
        row("help", {QStringLiteral("/export"), QStringLiteral("--help")}, int(Invocation::Action::Help), QString());
        row("-h", {QStringLiteral("-h")}, int(Invocation::Action::Help), QString());
        row("version", {QStringLiteral("--version")}, int(Invocation::Action::Version), QString());
        row("unknown", {QStringLiteral("--exprot")}, error, QStringLiteral("unknown option --exprot"));
        row("profile without a name", {QStringLiteral("--profile")}, error,
            QStringLiteral("option --profile needs a profile name"));
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, result);
        const Invocation invocation = ParseArguments(arguments);
        QCOMPARE(int(invocation.action), action);
        QCOMPARE(action == int(Invocation::Action::Error) ? invocation.error : invocation.commandLine, result);
    }

    // A registered command line read back: the program's path taken off, the rest parsed by the
    // rules of the command line, so a profile name with blanks survives without quotes.
    void registeredCommandLine_data()
    {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("exportNow");
        QTest::addColumn<bool>("close");
        const QString program = QStringLiteral("/opt/Tide Well/bin/tidewell");
        QTest::newRow("profile with blanks, close")
            << AutoStartCommandLine(program, true, QStringLiteral("My Mail"), true)
            << QStringLiteral("/export /profile=My Mail /close") << QStringLiteral("My Mail") << true << true;
        QTest::newRow("no profiles") << AutoStartCommandLine(program, true, QString(), false)
                                     << QStringLiteral("/export /profile=") << QString() << true << false;
        QTest::newRow("the path alone") << AutoStartCommandLine(program, false, QString(), true) << QString() << None()
                                        << false << false;
        QTest::newRow("a question mark in the path")
            << AutoStartCommandLine(QStringLiteral("/what?/tidewell"), true, QStringLiteral("Work"), false)
            << QStringLiteral("/export /profile=Work") << QStringLiteral("Work") << true << false;
        QTest::newRow("unquoted path") << QStringLiteral("/usr/bin/tidewell /export /profile=Work")
                                       << QStringLiteral("/export /profile=Work") << QStringLiteral("Work") << true
                                       << false;
        QTest::newRow("no blank behind the quote") << QStringLiteral("\"/usr/bin/tidewell\"/close")
                                                   << QStringLiteral("/close") << None() << false << true;
        QTest::newRow("no closing quote") << QStringLiteral("\"/opt/a b /export") << QString() << None() << false
                                          << false;
    }
    void registeredCommandLine()
    {
        QFETCH(QString, registered);
        QFETCH(QString, arguments);
        QFETCH(QString, profile);
        QFETCH(bool, exportNow);
        QFETCH(bool, close);
        QCOMPARE(RegisteredArguments(registered), arguments);
        const Command command = ParseCommandLine(RegisteredArguments(registered));
        QVERIFY(!command.showHelp);
        QCOMPARE(command.profileName.value_or(None()), profile);
        QCOMPARE(command.exportNow, exportNow);
        QCOMPARE(command.close, close);
    }

    // --on-connect runs what is registered, or ends with nothing to do.
    void onConnect_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QByteArray>("file");  // the registry file; empty: none
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("commandLine");  // <none>: nothing to run
        QTest::addColumn<int>("exitCode");
        const QStringList option{QStringLiteral("--on-connect")};
        const QByteArray on = R"({"HKEY_LOCAL_MACHINE": {"Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect":
                                  {"Tidewell": "\"/usr/bin/tidewell\" /export /profile=Work /close"}}})";
        const QByteArray off = R"({"HKEY_LOCAL_MACHINE": {"Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect":
                                   {"Tidewell": "-"}}})";
        QTest::newRow("not asked") << QStringList{QStringLiteral("/export")} << on << false << None() << 0;
        QTest::newRow("registered") << option << on << true << QStringLiteral("/export /profile=Work /close") << 0;
        QTest::newRow("off") << option << off << true << None() << 0;
        QTest::newRow("never registered") << option << QByteArray() << true << None() << 0;
        QTest::newRow("key without the value") << option << QByteArray(R"({"HKEY_LOCAL_MACHINE": {}})") << true
                                               << None() << 0;
        QTest::newRow("damaged file") << option << QByteArray("{") << true << None() << 1;
        QTest::newRow("other arguments beside it")
            << QStringList{QStringLiteral("--on-connect"), QStringLiteral("/close")} << on << true << None() << 2;
    }
    void onConnect()
    {
        QFETCH(QStringList, given);
        QFETCH(QByteArray, file);
        QFETCH(bool, asked);
        QFETCH(QString, commandLine);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.json"));
        if (!file.isEmpty()) {
            QFile registry(path);
            QVERIFY(registry.open(QIODevice::WriteOnly));
            registry.write(file);
        }
        const OnConnectRun run = ReadOnConnect(QStringList{QStringLiteral("tidewell")} + given, RegistryStore(path));
        QCOMPARE(run.asked, asked);
        QCOMPARE(run.commandLine.value_or(None()), commandLine);
        QCOMPARE(run.exitCode, exitCode);
    }

    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("suffix");  // given to a name typed without extension
        QTest::newRow("export file") << QStringLiteral("Tidewell (*.twf)|*.twf")
                                     << QStringList{QStringLiteral("Tidewell (*.twf)")} << QStringLiteral("twf");
        QTest::newRow("two pairs") << QStringLiteral("Text|*.txt;*.md|All (*.*)|*.*")
                                   << QStringList{QStringLiteral("Text (*.txt *.md)"), QStringLiteral("All (*.*)")}
                                   << QStringLiteral("txt");
        QTest::newRow("any extension") << QStringLiteral("All|*.*") << QStringList{QStringLiteral("All (*.*)")}
                                       << QString();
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

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
