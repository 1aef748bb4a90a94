/*
 * Turns the program's arguments into one text in the "/" form and reads from that text what to
 * carry out. ParseArguments rewrites the GNU-style options as their "/" counterparts, joins the
 * words and hands the result to ParseCommandLine, so both spellings are read by the same code.
 * Help, version, list, on-connect and errors return before that step, with commandLine and command
 * still at their defaults. Nothing here prints or acts; the answers are returned as values.
 */
#include "CommandLine.h"

#include "common/Text.h"

namespace tw {

namespace {

constexpr QLatin1String kProfile = Latin1("/PROFILE");

bool Has(const QString& text, const QString& option)
{
    return text.contains(option, Qt::CaseInsensitive);
}

// The first "/profile" in the text decides; later ones are not tried. For "/profile=Home /export"
// the rest is "=Home /export", q is 0, the name starts as "Home /export", is cut at index 5 and
// ends as "Home".
std::optional<QString> ProfileOption(const QString& text)
{
    // Searched case-insensitively in the text itself rather than in an upper-cased copy, whose
    // length can differ ("ß" becomes "SS") and would shift the positions below.
    const int p = text.indexOf(kProfile, 0, Qt::CaseInsensitive);
    if (p < 0)
        return std::nullopt;
    const QString rest = text.mid(p + kProfile.size());
    const int q = rest.indexOf(QLatin1Char('='));
    // Up to two characters may stand before the "=": "/profile =Home" gives q = 1 and counts,
    // while "/profiles: =Home" gives 3 and does not.
    if (q < 0 || q > 2)
        return std::nullopt;
    QString name = TrimBlanks(rest.mid(q + 1));
    // The search starts at 1, so a slash in first place belongs to the name and cannot cut it to
    // nothing.
    const int r = name.indexOf(QLatin1Char('/'), 1);
    if (r >= 0)
        name.truncate(r);
    // Cutting at the slash can leave the blank that stood before it, hence the second trim.
    return TrimBlanks(name);
}

}  // namespace

// The words are read from left to right and the first one that settles the run wins: "--help
// --bogus" gives Help, "--bogus --help" an error.
Invocation ParseArguments(const QStringList& arguments)
{
    Invocation invocation;
    QStringList text;
    const auto fail = [&invocation](const QString& error) {
        invocation.action = Invocation::Action::Error;
        invocation.error = error;
        return invocation;
    };
    // --list and --on-connect are whole runs of their own; nothing may stand beside them.
    const auto alone = [&](Invocation::Action action, const QString& option) {
        if (arguments.size() > 1)
            return fail(QStringLiteral("option %1 takes no other arguments").arg(option));
        invocation.action = action;
        return invocation;
    };
    bool options = true;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" is kept as an ordinary word, and so is everything after "--", which itself is
        // dropped.
        if (!options || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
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
        } else if (argument == QLatin1String("--list")) {
            return alone(Invocation::Action::List, argument);
        } else if (argument == QLatin1String("--on-connect")) {
            return alone(Invocation::Action::OnConnect, argument);
        } else if (argument == QLatin1String("--export")) {
            text << QStringLiteral("/export");
        } else if (argument == QLatin1String("--close")) {
            text << QStringLiteral("/close");
        } else if (argument == QLatin1String("--profile")) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("option --profile needs a profile name"));
            // The next word is taken as the name whatever it looks like, so "--profile --export"
            // names a profile "--export" and asks for no export.
            text << QStringLiteral("/profile=") + arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--profile="))) {
            text << QStringLiteral("/profile=") + argument.mid(10);
        } else {
            return fail(QStringLiteral("unknown option %1").arg(argument));
        }
    }
    // No quotes are added: the single argument "My Phone" gives "/profile=My Phone", which still
    // reads whole because a name ends at "/" and not at a blank.
    invocation.commandLine = text.join(QLatin1Char(' '));
    invocation.command = ParseCommandLine(invocation.commandLine);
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
        "  --list                          print the data source's folders and exit\n"
        "  --on-connect                    run the command line registered for start on connection\n"
        "  -h, --help                      print this help and exit\n"
        "  --version                       print the version and exit\n"
        "\n"
        "The options are carried out once, after the program has linked with the data source.\n"
        "Without a display the program ends once they are carried out, with or without /close.\n"
        "Exit status: 0 done, 1 failed (the link, the export, a profile that does not exist),\n"
        "2 a wrong option.\n"
        "See tidewell(1) for the settings file, the environment and more.\n");
}

QString NothingAskedNote()
{
    return QStringLiteral("tidewell: nothing to do: no /export, /profile=NAME or /? was given");
}

QString NoProfileNamed(const QString& name)
{
    return QStringLiteral("No profile named '%1'.").arg(name);
}

Command ParseCommandLine(const QString& text)
{
    Command command;
    // Help wins over whatever else is in the text, so "/export /?" leaves exportNow false.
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
