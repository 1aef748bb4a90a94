#include "CommandLine.h"
#include "OnConnect.h"
#include "QtUi.h"
#include "SettingsCheck.h"
#include "TermClose.h"
#include "common/Version.h"
#include "common/Clock.h"
#include "common/ConsoleUi.h"
#include "common/ProgramState.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "records/modExportBin.h"
#include "settings/Keys.h"
#include "settings/Registry.h"
#include "settings/SettingsStore.h"
#include "sources/OutlookFactory.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QPointer>

#include <cstdio>

namespace {

// Without any display (a service, a login without a desktop) the program runs on Qt's offscreen
// platform instead of failing to start.
void PickPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
bool CheckSettings(const tw::SettingsStore& store, const QString& commandLine, tw::Ui& ui)
{
    QTextStream errors(stderr);
    return tw::ReportSettingsProblem(store, tw::ParseCommandLine(commandLine), ui, errors);
}

}  // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = RawArguments(argc, argv);
    // Started on connection, the program runs the registered command line, or ends before
    // any window is made when there is nothing to run.
    const tw::OnConnectRun onConnect = tw::ReadOnConnect(arguments, tw::RegistryStore());
    if (onConnect.asked && !onConnect.commandLine)
        return onConnect.exitCode;

    // --help, --version and a wrong option are answered without opening any window.
    const tw::Invocation invocation =
        onConnect.asked ? tw::Invocation{} : tw::ParseArguments(arguments.mid(1));
    switch (invocation.action) {
    case tw::Invocation::Action::Help:
        std::fputs(qUtf8Printable(tw::UsageText()), stdout);
        return 0;
    case tw::Invocation::Action::Version:
        std::printf("tidewell %s\n", qUtf8Printable(tw::VersionText()));
        return 0;
    case tw::Invocation::Action::Error:
        std::fprintf(stderr, "tidewell: %s\nTry 'tidewell --help' for more information.\n",
                     qUtf8Printable(invocation.error));
        return 2;
    case tw::Invocation::Action::Run:
        break;
    }

    PickPlatform();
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
    tw::QtUi windowUi;
    tw::ConsoleUi consoleUi;
    tw::Ui& ui = unattended ? static_cast<tw::Ui&>(consoleUi) : static_cast<tw::Ui&>(windowUi);
    const QString commandLine = onConnect.commandLine.value_or(invocation.commandLine);
    tw::SettingsStore store;
    if (!CheckSettings(store, commandLine, ui))
        return 1;
    const tw::SystemClock clock;

    QPointer<tw::frmSplash> splash = new tw::frmSplash;
    splash->show();
    ui.DoEvents();

    // The stores come from TIDEWELL_STORES, else the stored list, else the usual places; the
    // list is read at every link so that a changed setting takes effect on the next relink.
    tw::ApplicationFactory factory = [&store] {
        return tw::outlook::CreateOutlookApplication(tw::outlook::SplitStoreList(
            tw::keys::ReadKey(store, tw::keys::SectionSettings, tw::keys::Stores)));
    };

    tw::frmMain main(state, ui, store, factory, clock, tw::MakeExportBin, commandLine);
    main.SetUnattended(unattended);
    main.SetSplash(splash);
    QObject::connect(&main, &tw::frmMain::Ended, &app, [&main] { QCoreApplication::exit(main.ExitCode()); });
    tw::CloseOnTermSignals(main);
    main.Load();
    main.show();

    const int result = QApplication::exec();
    delete splash.data();
    return result;
}
