#pragma once

// `tidewell --on-connect`: what the systemd user service runs when the handheld is plugged in.
// It runs the command line that the settings dialog registered for start on connection, as if
// the program had been started with it, or ends at once when start on connection is off.

#include "app/CommandLine.h"

#include <QString>
#include <optional>

namespace tw {

class RegistryStore;

// A registered command line taken apart: the program's path (up to the closing double quote
// when it starts with one, else up to the first blank) and the arguments behind it, without the
// blanks between the two.
struct RegisteredLine {
    QString program;
    QString arguments;
};

// None, with the reason in `problem`, when the line has an opening quote without its closing one
// or no program path at all.
std::optional<RegisteredLine> SplitRegistered(const QString& commandLine, QString& problem);

struct OnConnectRun {
    std::optional<Invocation> run;  // what to carry out; none: end with exitCode
    int exitCode = 0;
};

// The registered command line, read as the command line is read (the "/" options and the
// GNU-style ones alike). Nothing to run, exit status 0, when start on connection is off ("-") or
// was never set; exit status 1, with a message on standard error, when the registry file cannot
// be read or the registered line cannot be run (no program, an unclosed quote, a wrong option,
// or an option such as --help that only an interactive command line takes).
OnConnectRun ReadOnConnect(const RegistryStore& registry);

}  // namespace tw
