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
    // The "/" words that begin none of the options ("/profle"), each as its slash and letters.
    QStringList unknownWords;

    // Nothing to carry out once linked: no help, no profile, no export (a "/close" alone only
    // waits for an export the user starts).
    bool AsksNothing() const { return !showHelp && !profileName && !exportNow; }
};

// What the arguments ask for, parsed once. Beside the "/" options, which are carried out after
// the link, the program takes the options users of this platform type: --help (-h), --version,
// --list, --on-connect, --add-account URL --password-stdin, --remove-account NAME, --no-cache,
// and --export, --profile NAME (or --profile=NAME) and --close, which mean what /export,
// /profile=NAME and /close mean. "--" ends the options; any other word that starts
// with "-" is refused.
struct Invocation {
    enum class Action { Run, Help, Version, List, OnConnect, AddAccount, RemoveAccount, Error };
    Action action = Action::Run;
    QString commandLine;  // for Run: the command-line text in the "/" form
    Command command;      // for Run: what that text asks for
    QString error;        // for Error: what is wrong, for standard error
    QString account;      // for AddAccount: the server's address; for RemoveAccount: the account's name
    bool noCache = false;  // --no-cache: every item read, the item cache left as it is
};

// Which words that start with "-" are options. On the command line every one is, and a wrong one
// is refused; in the line registered for start on connection only the exact option words are,
// and any other is text of the "/" form (a profile named "Laptop -old").
enum class DashWords { Options, ExactOptionsOnly };

// Reads the arguments after the program's own path; the words that are no GNU-style option are
// joined with one blank into the command-line text.
Invocation ParseArguments(const QStringList& arguments, DashWords dashWords = DashWords::Options);

// The text --help prints.
QString UsageText();

// The one line an unattended run prints when its command line asks for nothing.
QString NothingAskedNote();

// The error of an unattended run that names a profile that does not exist.
QString NoProfileNamed(const QString& name);

// The error for an option that is not one of the program's ("--exprot", "/profle").
QString UnknownOption(const QString& word);

// The status line of a window run whose command line holds words it did not understand.
QString NotUnderstood(const QStringList& words);

// Interrupted (a close, a signal) before the export the command line asked for.
QString InterruptedBeforeExport();

// Reads the command-line text. "/profile" takes effect only when an "=" follows within its
// next three characters; the name behind it runs to the next "/" and loses the blanks around it.
// A "/" followed by letters that begin none of the options is an unknown word.
Command ParseCommandLine(const QString& text);

}  // namespace tw
