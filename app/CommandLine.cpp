#include "CommandLine.h"

#include "common/Text.h"

namespace tw {

namespace {

constexpr QLatin1String kProfile = Latin1("/PROFILE");

bool Has(const QString& text, const QString& option)
{
    return text.contains(option, Qt::CaseInsensitive);
}

std::optional<QString> ProfileOption(const QString& text)
{
    // Searched case-insensitively in the text itself rather than in an upper-cased copy, whose
    // length can differ ("ß" becomes "SS") and would shift the positions below.
    const int p = text.indexOf(kProfile, 0, Qt::CaseInsensitive);
    if (p < 0)
        return std::nullopt;
    const QString rest = text.mid(p + kProfile.size());
    const int q = rest.indexOf(QLatin1Char('='));
    if (q < 0 || q > 2)
        return std::nullopt;
    QString name = TrimBlanks(rest.mid(q + 1));
    const int r = name.indexOf(QLatin1Char('/'), 1);
    if (r >= 0)
        name.truncate(r);
    return TrimBlanks(name);
}

}  // namespace

Invocation ParseArguments(const QStringList& arguments)
{
    Invocation invocation;
    QStringList text;
    const auto fail = [&invocation](const QString& error) {
        invocation.action = Invocation::Action::Error;
        invocation.error = error;
        return invocation;
    };
    bool options = true;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!options || !(argument.startsWith(QLatin1String("--")) || argument == QLatin1String("-h"))) {
            text << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            options = false;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            invocation.action = Invocation::Action::Help;
            return invocation;
        } else if (argument == QLatin1String("--version")) {
            invocation.action = Invocation::Action::Version;
            return invocation;
        } else if (argument == QLatin1String("--export")) {
            text << QStringLiteral("/export");
        } else if (argument == QLatin1String("--close")) {
            text << QStringLiteral("/close");
        } else if (argument == QLatin1String("--profile")) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("option --profile needs a profile name"));
            text << QStringLiteral("/profile=") + arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--profile="))) {
            text << QStringLiteral("/profile=") + argument.mid(10);
        } else {
            return fail(QStringLiteral("unknown option %1").arg(argument));
        }
    }
    invocation.commandLine = text.join(QLatin1Char(' '));
    return invocation;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: tidewell [OPTION]...\n"
        "Exports the checked folders of a profile into one .twf file for the handheld.\n"
        "\n"
        "  /profile=NAME, --profile NAME   select the profile NAME (letter case is ignored)\n"
        "  /export, --export               export the current profile without any dialog\n"
        "  /close, --close                 end the program after the export\n"
        "  /?                              show the command-line help window\n"
        "  --on-connect                    run the command line registered for start on connection\n"
        "  -h, --help                      print this help and exit\n"
        "  --version                       print the version and exit\n"
        "\n"
        "The options are carried out once, after the program has linked with the data source.\n"
        "With /close the exit status is 0 after a completed export and 1 after a failed one.\n"
        "See tidewell(1) for the settings file, the environment and more.\n");
}

Command ParseCommandLine(const QString& text)
{
    Command command;
    if (text.contains(QLatin1Char('?'))) {
        command.showHelp = true;
        return command;
    }
    command.close = Has(text, QStringLiteral("/CLOSE"));
    command.profileName = ProfileOption(text);
    command.exportNow = Has(text, QStringLiteral("/EXPORT"));
    return command;
}

}  // namespace tw
