#include "CommandLine.h"
#include "QtUi.h"
#include "TermClose.h"
#include "Version.h"
#include "common/ProgramState.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "outlook/OutlookFactory.h"
#include "settings/Keys.h"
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

    // The stores come from TIDEWELL_STORES, else the stored list, else the usual places; the
    // list is read at every link so that a changed setting takes effect on the next relink.
    tw::ApplicationFactory factory = [&store] {
        return tw::outlook::CreateOutlookApplication(tw::outlook::SplitStoreList(
            tw::keys::ReadKey(store, tw::keys::SectionSettings, tw::keys::Stores)));
    };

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
