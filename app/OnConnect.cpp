#include "OnConnect.h"

#include "common/Text.h"
#include "settings/Registry.h"

#include <QFileInfo>

#include <cstdio>

namespace tw {

namespace {

void PrintError(const QString& text)
{
    std::fprintf(stderr, "tidewell: %s\n", qPrintable(text));
}

OnConnectRun CannotRun(const QString& registered, const QString& reason)
{
    PrintError(QStringLiteral("the command line registered for start on connection cannot be run (%1): %2")
                   .arg(reason, registered));
    OnConnectRun run;
    run.exitCode = 1;
    return run;
}

}  // namespace

std::optional<RegisteredLine> SplitRegistered(const QString& commandLine, QString& problem)
{
    const QString line = TrimBlanks(commandLine);
    const bool quoted = line.startsWith(QLatin1Char('"'));
    // With quotes, "/opt/tw" /export has its closing quote at 8, so the path is the 7 characters
    // from 1 and the arguments start at 9. Without them the path ends at the blank at 7.
    int pathEnd = quoted ? line.indexOf(QLatin1Char('"'), 1) : line.indexOf(QLatin1Char(' '));
    if (quoted && pathEnd < 0) {
        problem = QStringLiteral("the quote before the program's path is not closed");
        return std::nullopt;
    }
    if (pathEnd < 0)
        pathEnd = line.size();
    const QString program = quoted ? line.mid(1, pathEnd - 1) : line.left(pathEnd);
    if (program.isEmpty()) {
        problem = QStringLiteral("it names no program");
        return std::nullopt;
    }
    return RegisteredLine{program, TrimBlanks(line.mid(pathEnd + (quoted ? 1 : 0)))};
}

OnConnectRun ReadOnConnect(const RegistryStore& registry)
{
    const auto stored = registry.ReadValue(autostart::Root, autostart::KeyPath, autostart::ValueName);
    if (!stored && !registry.Problem().isEmpty()) {
        PrintError(registry.Problem());
        return OnConnectRun{std::nullopt, 1};
    }
    if (!stored || TrimBlanks(*stored).isEmpty() || TrimBlanks(*stored) == autostart::Off)
        return {};
    QString problem;
    const auto line = SplitRegistered(*stored, problem);
    if (!line)
        return CannotRun(*stored, problem);
    // What was registered must be a program one could start; a line of options alone is not.
    const QFileInfo program(line->program);
    if (!program.isFile() || !program.isExecutable())
        return CannotRun(*stored, QStringLiteral("%1 is no program").arg(line->program));
    // Split at every single blank, so that joining the words again gives the text back unchanged.
    // The settings dialog writes a profile's name as it is, so a word of it may start with "-".
    const Invocation invocation =
        ParseArguments(line->arguments.split(QLatin1Char(' ')), DashWords::ExactOptionsOnly);
    switch (invocation.action) {
    case Invocation::Action::Run:
        return OnConnectRun{invocation, 0};
    case Invocation::Action::Error:
        return CannotRun(*stored, invocation.error);
    case Invocation::Action::Help:
    case Invocation::Action::Version:
    case Invocation::Action::List:
    case Invocation::Action::OnConnect:
        break;
    case Invocation::Action::AddAccount:
    case Invocation::Action::RemoveAccount:
        return CannotRun(*stored, QStringLiteral("--add-account and --remove-account are not run on connection"));
    }
    return CannotRun(*stored, QStringLiteral("--help, --version, --list and --on-connect are not run on connection"));
}

}  // namespace tw
