#include "AccountCommands.h"
#include "CommandLine.h"
#include "FolderList.h"
#include "OnConnect.h"
#include "QtUi.h"
#include "SettingsCheck.h"
#include "TermClose.h"
#include "common/Version.h"
#include "common/Clock.h"
#include "common/ConsoleUi.h"
#include "common/LocalZone.h"
#include "common/ProgramState.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "frmStartup.h"
#include "records/modExportBin.h"
#include "settings/Keys.h"
#include "settings/ProfileList.h"
#include "settings/Registry.h"
#include "settings/SettingsStore.h"
#include "sources/OpenStores.h"
#include "sources/OutlookFactory.h"
#include "sources/accounts/AccountCopies.h"
#include "export/ParseWorkers.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <optional>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

// The cores the program may run on (a cpuset or taskset gives fewer than the machine has).
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// Without any display (a service, a login without a desktop) the program runs on Qt's offscreen
// platform instead of failing to start. A DISPLAY whose X server cannot be reached (a stale
// variable in a service's environment) falls back to it too; true when that fallback was set.
bool PickPlatform()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    return true;
}

// Says why a run with a DISPLAY has no window after all.
void NoteDisplayFallback(bool fallback)
{
    if (fallback && QGuiApplication::platformName() == QLatin1String("offscreen"))
        std::fprintf(stderr, "tidewell: the display %s cannot be reached; running without a window\n",
                     qgetenv("DISPLAY").constData());
}

// Nobody can see or answer a window on these platforms.
bool Unattended()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Such a platform warns about every window feature it lacks (a fixed size, raising a window);
// an unattended run's error output keeps only what matters.
void PrintUnlessPlatformLacks(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Exports go to the program's folder unless it says otherwise; an installed program's folder is
// not the user's to write in, so the user's documents folder stands in for it there.
QString DefaultExportFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (QFileInfo(programFolder).isWritable())
        return programFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The arguments as given, the program's path first, before Qt takes out its own.
QStringList RawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A settings file that cannot be used is told before anything else; an unattended export stops.
bool CheckSettings(const tw::SettingsStore& store, const tw::Command& command, tw::Ui& ui)
{
    QTextStream errors(stderr);
    return tw::ReportSettingsProblem(store, command, ui, errors);
}

QStringList ProfileNames(const tw::SettingsStore& store)
{
    QStringList names;
    for (const tw::SettingsStore::Entry& profile : store.ListSection(tw::keys::SectionProfiles))
        names << profile.first;
    return names;
}

// Where nobody can pick another profile or name a first one, a run without the profile it needs
// fails before anything is written, instead of exporting the last profile or saving a nameless
// one. An empty name names none and leaves the start-up's choice. True: go on.
bool CheckProfile(const tw::SettingsStore& store, const tw::Command& command, bool unattended)
{
    const QStringList names = ProfileNames(store);
    if ((unattended || command.close) && command.profileName && !command.profileName->isEmpty()
        && tw::FindProfileEntry(names, *command.profileName) < 0) {
        std::fprintf(stderr, "tidewell: %s\n", qPrintable(tw::NoProfileNamed(*command.profileName)));
        return false;
    }
    if (unattended && names.isEmpty()) {
        std::fprintf(stderr, "tidewell: there is no profile yet; start Tidewell on a display to make one\n");
        return false;
    }
    return true;
}

// A command line that cannot be used: said as a wrong option is, with its own exit status.
int RefuseArguments(const QString& error)
{
    std::fprintf(stderr, "tidewell: %s\nTry 'tidewell --help' for more information.\n", qUtf8Printable(error));
    return 2;
}

// What a run nobody can answer does before any window exists: the help and "nothing to do"
// need no link; a word it does not understand is refused, as nobody would see it said.
// None: go on.
std::optional<int> EndBeforeStart(const tw::Command& command, bool unattended)
{
    if (!unattended)
        return std::nullopt;
    if (command.showHelp) {
        std::printf("%s\n", qPrintable(tw::StartupHelpText().replace(QLatin1String("\r\n"), QLatin1String("\n"))));
        return 0;
    }
    if (!command.unknownWords.isEmpty())
        return RefuseArguments(tw::UnknownOption(command.unknownWords.constFirst()));
    if (command.AsksNothing()) {
        std::fprintf(stderr, "%s\n", qPrintable(tw::NothingAskedNote()));
        return 0;
    }
    return std::nullopt;
}

// `tidewell --list`: no window and no settings written; a settings file that exists is only read
// for the list of stores.
int RunList(int argc, char** argv)
{
    // The download's helpers (KIO's workers) are started with this process's platform.
    PickPlatform();
    QCoreApplication app(argc, argv);
    QString storedList;
    std::optional<tw::SettingsStore> store;
    if (QFileInfo::exists(tw::SettingsStore::DefaultPath())) {
        store.emplace();
        storedList = tw::keys::ReadKey(*store, tw::keys::SectionSettings, tw::keys::Stores);
    }
    const tw::SystemClock clock;
    // The accounts' folders are listed too, brought up to date as at the first link of a run.
    tw::accounts::CopiesRefresh refresh;
    const tw::ApplicationFactory factory =
        store ? tw::AccountsFactory(*store, clock, tw::TerminalLinkView(stderr), refresh)
              : [storedList] { return tw::outlook::CreateOutlookApplication(storedList); };
    tw::ConsoleUi ui;
    QTextStream out(stdout);
    return tw::ListFolders(factory, ui, out) ? 0 : 1;
}

// `--add-account URL --password-stdin` and `--remove-account NAME`: no window.
int RunAccountCommand(int argc, char** argv, const tw::Invocation& invocation)
{
    QCoreApplication app(argc, argv);
    tw::SettingsStore store;
    if (!store.Problem().isEmpty()) {
        std::fprintf(stderr, "tidewell: %s\n", qUtf8Printable(store.Problem()));
        return 1;
    }
    if (invocation.action == tw::Invocation::Action::AddAccount)
        return tw::AddAccountCommand(store, invocation.account, stdin, stderr);
    return tw::RemoveAccountCommand(store, invocation.account, stderr);
}

int RunProgram(int argc, char** argv, const tw::Command& command, bool itemCache)
{
    const bool fallback = PickPlatform();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
    QCoreApplication::setApplicationVersion(tw::VersionText());
    // The program ends when the main window unloads, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    tw::ProgramState state;
    state.ProgramDir = DefaultExportFolder();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.example.tidewell"),
                                                 QIcon(QStringLiteral(":/icons/org.example.tidewell.png"))));
    const bool unattended = Unattended();
    if (unattended)
        qInstallMessageHandler(PrintUnlessPlatformLacks);
    NoteDisplayFallback(fallback);
    if (const auto exitCode = EndBeforeStart(command, unattended))
        return *exitCode;
    tw::QtUi windowUi;
    tw::ConsoleUi consoleUi;
    tw::Ui& ui = unattended ? static_cast<tw::Ui&>(consoleUi) : static_cast<tw::Ui&>(windowUi);
    tw::SettingsStore store;
    if (!CheckSettings(store, command, ui))
        return 1;
    if (!CheckProfile(store, command, unattended))
        return 1;
    const tw::SystemClock clock;

    // With no display there is no splash to show, nor to wait for.
    QPointer<tw::frmSplash> splash;
    if (!unattended) {
        splash = new tw::frmSplash;
        splash->show();
        ui.DoEvents();
    }

    // The stores come from TIDEWELL_STORES, else the stored list, else the usual places; the
    // list is read at every link so that a changed setting takes effect on the next relink.
    // The accounts are brought up to date first: an unattended run shows how far on standard
    // error; the window on its status line and in its busy window, and asks what the secret
    // store cannot answer.
    // A close asked for during the download (the close box, SIGTERM) stops it cleanly.
    tw::frmMain* window = nullptr;
    tw::AccountsLinkView linkView = unattended ? tw::TerminalLinkView(stderr) : tw::WindowLinkView(ui, state, window);
    linkView.cancelled = [&window, cancelled = linkView.cancelled] {
        return (window && window->ClosePending()) || (cancelled && cancelled());
    };
    // When a link downloads is the one rule of CopiesRefresh: the factory asks it, the window
    // tells it of the menu's relinks, its exports and the end of each step.
    tw::accounts::CopiesRefresh refresh;
    tw::ApplicationFactory factory = tw::AccountsFactory(store, clock, linkView, refresh);

    tw::frmMain main(state, ui, store, factory, clock, tw::MakeExportBin, command);
    window = &main;
    main.RefreshCopiesWith(refresh);
    main.SetUnattended(unattended);
    // Where the machine has the cores for it, unless the setting says otherwise.
    bool given = false;
    const int asked = qEnvironmentVariableIntValue("TIDEWELL_PARSE_WORKERS", &given);
    main.UseParseWorkers(tw::DefaultParseWorkers(QCoreApplication::applicationFilePath(), UsableCores(),
                                                 given ? std::optional<int>(asked) : std::nullopt));
    main.UseItemCache(tw::DefaultItemCacheFolder(), itemCache);
    main.SetSplash(splash);
    QObject::connect(&main, &tw::frmMain::Ended, &app, [&main] { QCoreApplication::exit(main.ExitCode()); });
    tw::CloseOnTermSignals(main);
    main.Load();
    // A close asked for during the load (a signal while a start-up question was open) has run
    // the shutdown already; the event loop would never see it.
    if (main.HasEnded()) {
        delete splash.data();
        return main.ExitCode();
    }
    main.show();

    const int result = QApplication::exec();
    delete splash.data();
    return result;
}

// The program started by an export run to parse items beside it (ParseWorkers): no window, no
// settings; an option of its own that no user gives, and that a registered command line cannot.
bool IsParseWorker(int argc, char** argv)
{
    return argc == 2 && std::strcmp(argv[1], "--parse-worker") == 0;
}

int RunParseWorker(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return tw::ServeParseWorker(STDIN_FILENO, tw::outlook::OpenStores, tw::MakeExportBin);
}

}  // namespace

int main(int argc, char** argv)
{
    tw::ReadLocalZoneOnce();
    if (IsParseWorker(argc, argv))
        return RunParseWorker(argc, argv);
    // The arguments are read once; --help, --version, --list and a wrong option are answered
    // without opening any window.
    tw::Invocation invocation = tw::ParseArguments(RawArguments(argc, argv).mid(1));
    switch (invocation.action) {
    case tw::Invocation::Action::Help:
        std::fputs(qUtf8Printable(tw::UsageText()), stdout);
        return 0;
    case tw::Invocation::Action::Version:
        std::printf("tidewell %s\n", qUtf8Printable(tw::VersionText()));
        return 0;
    case tw::Invocation::Action::Error:
        return RefuseArguments(invocation.error);
    case tw::Invocation::Action::List:
        return RunList(argc, argv);
    case tw::Invocation::Action::AddAccount:
    case tw::Invocation::Action::RemoveAccount:
        return RunAccountCommand(argc, argv, invocation);
    case tw::Invocation::Action::OnConnect: {
        // Started on connection, the program runs the registered command line, or ends before
        // any window is made when there is nothing to run.
        const tw::OnConnectRun onConnect = tw::ReadOnConnect(tw::RegistryStore());
        if (!onConnect.run)
            return onConnect.exitCode;
        invocation = *onConnect.run;
        break;
    }
    case tw::Invocation::Action::Run:
        break;
    }
    return RunProgram(argc, argv, invocation.command, !invocation.noCache);
}
