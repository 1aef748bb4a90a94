#include "CommandLine.h"
#include "QtUi.h"
#include "TermClose.h"
#include "Version.h"
#include "common/ProgramState.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
    QCoreApplication::setApplicationVersion(tw::VersionText());
    // The program ends when the main window unloads, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    tw::ProgramState state;
    state.ProgramDir = QCoreApplication::applicationDirPath();
    tw::QtUi ui;
    tw::SettingsStore store;

    QPointer<tw::frmSplash> splash = new tw::frmSplash;
    splash->show();
    ui.DoEvents();

    // The data source plugs in here: a factory that opens the user's stores. Without one the
    // link fails and the program stays open and usable.
    tw::ApplicationFactory factory = [] { return std::shared_ptr<tw::outlook::Application>(); };

    tw::frmMain main(state, ui, store, factory, tw::CommandLineText(QCoreApplication::arguments()));
    main.SetSplash(splash);
    QObject::connect(&main, &tw::frmMain::Ended, &app, [] { QCoreApplication::exit(0); });
    tw::CloseOnTermSignals(main);
    main.Load();
    main.show();

    const int result = QApplication::exec();
    delete splash.data();
    return result;
}
