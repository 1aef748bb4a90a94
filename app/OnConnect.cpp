#include "OnConnect.h"

#include "common/Text.h"
#include "settings/Registry.h"

#include <cstdio>

namespace tw {

namespace {

void PrintError(const QString& text)
{
    std::fprintf(stderr, "tidewell: %s\n", qPrintable(text));
}

}  // namespace

QString RegisteredArguments(const QString& commandLine)
{
    const QString line = TrimBlanks(commandLine);
    const bool quoted = line.startsWith(QLatin1Char('"'));
    const int pathEnd = quoted ? line.indexOf(QLatin1Char('"'), 1) : line.indexOf(QLatin1Char(' '));
    if (pathEnd < 0)
        return {};
    return TrimBlanks(line.mid(pathEnd + (quoted ? 1 : 0)));
}

OnConnectRun ReadOnConnect(const QStringList& arguments, const RegistryStore& registry)
{
    OnConnectRun run;
    const QStringList given = arguments.mid(1);
    run.asked = given.contains(OnConnectOption);
    if (!run.asked)
        return run;
    if (given.size() > 1) {
        PrintError(OnConnectOption + QStringLiteral(" takes no other arguments"));
        run.exitCode = 2;
        return run;
    }
    const auto stored = registry.ReadValue(autostart::Root, autostart::KeyPath, autostart::ValueName);
    if (!stored && !registry.Problem().isEmpty()) {
        PrintError(registry.Problem());
        run.exitCode = 1;
        return run;
    }
    if (!stored || TrimBlanks(*stored).isEmpty() || TrimBlanks(*stored) == autostart::Off)
        return run;
    run.commandLine = RegisteredArguments(*stored);
    return run;
}

}  // namespace tw
