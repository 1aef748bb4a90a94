#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// What the command line asks for. Options are found as substrings in any letter case, so
// "/exporting" counts as "/export" and "/closed" as "/close".
struct Command {
    bool showHelp = false;  // a "?" anywhere: only the help window, nothing else
    bool close = false;     // "/close": end the program after an export
    std::optional<QString> profileName;  // "/profile=<name>", when the option takes effect
    bool exportNow = false;  // "/export": export the current profile without dialogs
};

// What the arguments ask for before any window opens. Beside the "/" options, which are
// carried out after the link, the program takes the options users of this platform type:
// --help (-h), --version, and --export, --profile NAME (or --profile=NAME) and --close, which
// mean what /export, /profile=NAME and /close mean. "--" ends the options.
struct Invocation {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString commandLine;  // for Run: the command-line text in the "/" form
    QString error;        // for Error: what is wrong, for standard error
};

// Reads the arguments after the program's own path; the words that are no GNU-style option are
// joined with one blank into the command-line text.
Invocation ParseArguments(const QStringList& arguments);

// The text --help prints.
QString UsageText();

// Reads the command-line text. "/profile" takes effect only when an "=" follows within its
// next three characters; the name behind it runs to the next "/" and loses the blanks around it.
Command ParseCommandLine(const QString& text);

}  // namespace tw
