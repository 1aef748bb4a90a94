#pragma once

// `tidewell --on-connect`: what the systemd user service runs when the handheld is plugged in.
// It runs the command line that the settings dialog registered for start on connection, as if
// the program had been started with it, or ends at once when start on connection is off.

#include "common/Text.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

class RegistryStore;

inline constexpr QLatin1String OnConnectOption = Latin1("--on-connect");

// The arguments a registered command line carries: the program's path taken off (up to the
// closing double quote when it starts with one, else up to the first blank), and the blanks
// between the path and the arguments.
QString RegisteredArguments(const QString& commandLine);

struct OnConnectRun {
    bool asked = false;                  // the program was started with --on-connect
    std::optional<QString> commandLine;  // the arguments to run, as if given on the command line
    int exitCode = 0;                    // the exit status when there is nothing to run
};

// What the arguments (the program's path first) ask for. With --on-connect: the registered
// command line's arguments; nothing to run, exit status 0, when start on connection is off ("-")
// or was never set; exit status 1 when the registry file cannot be read, 2 when other arguments
// stand beside the option (each with a message on standard error).
OnConnectRun ReadOnConnect(const QStringList& arguments, const RegistryStore& registry);

}  // namespace tw
