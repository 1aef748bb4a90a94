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

// The arguments after the program's own path, joined with one blank.
QString CommandLineText(const QStringList& arguments);

// Reads the command-line text. "/profile" takes effect only when an "=" follows within its
// next three characters; the name behind it runs to the next "/" and loses the blanks around it.
Command ParseCommandLine(const QString& text);

}  // namespace tw
