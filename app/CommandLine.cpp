/*
 * Turns the program's arguments into one Invocation and holds the texts printed about them.
 * ParseArguments rewrites dash options that have a slash form, such as --export, into that form
 * and joins them with the plain words into one string, which ParseCommandLine then searches. Both
 * spellings therefore follow the same rules. --help, --version, --list, --on-connect and the two
 * account options return before that string is built. No state is kept between calls.
 */
#include "CommandLine.h"

#include "common/Text.h"

#include <algorithm>
#include <iterator>

namespace tw {

namespace {

constexpr QLatin1String kProfile = Latin1("/PROFILE");

// Callers pass the option with its slash, so the word "export" inside a profile name does not
// count: "/profile=My export" holds no "/EXPORT".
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
    // `q` counts the characters between the option and the "=", two at most: "/profiles =Work" has
    // q = 2 and is taken, "/profile abc=Work" has q = 4 and is not. Without the limit an "=" much
    // later in the text would be read as this option's.
    if (q < 0 || q > 2)
        return std::nullopt;
    QString name = TrimBlanks(rest.mid(q + 1));
    // The search starts at 1, so a slash that opens the name does not cut it to nothing. For
    // "/profile=Work /export" the name is first "Work /export", the slash is found at 5, and the
    // blank left in "Work " is trimmed below.
    const int r = name.indexOf(QLatin1Char('/'), 1);
    if (r >= 0)
        name.truncate(r);
    return TrimBlanks(name);
}

// Options are found as substrings, so a word counts as an option when it begins with one
// ("/exporting" is "/export").
QStringList UnknownSlashWords(const QString& text)
{
    // Written without the slash, because they are compared with the letters that follow it. A new
    // slash option has to be added here too, or it is carried out and still reported as not
    // understood.
    static const QLatin1String kOptions[] = {Latin1("EXPORT"), Latin1("CLOSE"), Latin1("PROFILE")};
    QStringList unknown;
    for (int i = text.indexOf(QLatin1Char('/')); i >= 0; i = text.indexOf(QLatin1Char('/'), i + 1)) {
        int end = i + 1;
        while (end < text.size() && text.at(end).isLetter())
            ++end;
        // A slash with no letter behind it, as in "/?" or "/2", is no word and is passed over.
        if (end == i + 1)
            continue;
        const QString letters = text.mid(i + 1, end - i - 1);
        const bool known = std::any_of(std::begin(kOptions), std::end(kOptions), [&letters](QLatin1String option) {
            return letters.startsWith(option, Qt::CaseInsensitive);
        });
        // "/profle=Work /closed" reports "/profle": the word ends at the "=", and "closed" begins
        // with CLOSE. The search goes on one character after each slash, so a slash inside a path
        // or a name is looked at as well.
        if (!known)
            unknown << text.mid(i, end - i);
    }
    return unknown;
}

// Serves DashWords::ExactOptionsOnly. The comparison is exact and minds letter case, so "--Export"
// is text there. --profile= is matched by its beginning because the name is attached to it.
bool IsOptionWord(const QString& argument)
{
    static const QLatin1String kWords[] = {Latin1("--"),     Latin1("--help"),       Latin1("-h"),
                                           Latin1("--version"), Latin1("--list"),   Latin1("--on-connect"),
                                           Latin1("--export"), Latin1("--close"),    Latin1("--profile")};
    return std::find(std::begin(kWords), std::end(kWords), argument) != std::end(kWords)
           || argument.startsWith(QLatin1String("--profile="));
}

// --add-account URL --password-stdin and --remove-account NAME are runs of
// their own. The password is never taken from the command line, where others can read it.
template <typename Fail>
Invocation AccountOption(const QStringList& arguments, int at, const Fail& fail)
{
    const QString& option = arguments.at(at);
    const bool add = option == QLatin1String("--add-account");
    QStringList rest = arguments;
    // With the option gone, its value stands at the same index. For "--password-stdin
    // --add-account URL" `at` is 1, and after the removal URL is at 1, so --password-stdin may
    // stand before or after.
    rest.removeAt(at);
    // A word starting with "--" is never taken as the value, so "--add-account --password-stdin"
    // is told that the address is missing.
    if (at >= rest.size() || rest.at(at).startsWith(QLatin1String("--")))
        return fail(add ? QStringLiteral("option --add-account needs the server's address (imap://user@host, "
                                         "imaps://user@host or https://user@host/path)")
                        : QStringLiteral("option --remove-account needs the account's name"));
    Invocation invocation;
    invocation.account = rest.takeAt(at);
    // removeOne takes away a single occurrence; a second --password-stdin stays in `rest` and is
    // refused below, as is one given with --remove-account.
    if (add && !rest.removeOne(QStringLiteral("--password-stdin")))
        return fail(
            QStringLiteral("option --add-account needs --password-stdin: the password is read from standard input"));
    if (!rest.isEmpty())
        return fail(QStringLiteral("option %1 takes no other arguments").arg(option));
    invocation.action = add ? Invocation::Action::AddAccount : Invocation::Action::RemoveAccount;
    return invocation;
}

}  // namespace

Invocation ParseArguments(const QStringList& arguments, DashWords dashWords)
{
    Invocation invocation;
    QStringList text;
    // Captured by reference, the Invocation is changed in place and a copy returned, so a caller
    // can write "return fail(...)". AccountOption is given this same function.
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
        // A lone "-", words after "--" and, with ExactOptionsOnly, dash words that are no option
        // all go into the text unchanged. They are joined again with blanks, so "Laptop" and
        // "-old" become "Laptop -old".
        if (!options || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")
            || (dashWords == DashWords::ExactOptionsOnly && !IsOptionWord(argument))) {
            text << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            options = false;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Returned at once, so later arguments are not checked; a wrong option before --help
            // has already ended the loop with an error.
            invocation.action = Invocation::Action::Help;
            return invocation;
        } else if (argument == QLatin1String("--version")) {
            invocation.action = Invocation::Action::Version;
            return invocation;
        } else if (argument == QLatin1String("--list")) {
            return alone(Invocation::Action::List, argument);
        } else if (argument == QLatin1String("--on-connect")) {
            return alone(Invocation::Action::OnConnect, argument);
        } else if (argument == QLatin1String("--add-account") || argument == QLatin1String("--remove-account")) {
            // Gets the whole list and not just the rest, since words before the option count as
            // extra arguments too.
            return AccountOption(arguments, i, fail);
        } else if (argument == QLatin1String("--export")) {
            text << QStringLiteral("/export");
        } else if (argument == QLatin1String("--close")) {
            text << QStringLiteral("/close");
        } else if (argument == QLatin1String("--no-cache")) {
            invocation.noCache = true;
        } else if (argument == QLatin1String("--profile")) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("option --profile needs a profile name"));
            // The next argument is the name whatever it looks like, even with a leading "-";
            // stepping `i` keeps it from being read as an option.
            text << QStringLiteral("/profile=") + arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--profile="))) {
            // 10 is the length of "--profile=". An empty name passes here, unlike a bare --profile
            // at the end of the line.
            text << QStringLiteral("/profile=") + argument.mid(10);
        } else {
            return fail(UnknownOption(argument));
        }
    }
    // "--profile Work --export" becomes "/profile=Work /export". Without arguments the text is
    // empty, the action stays Run and the command's AsksNothing() is true.
    invocation.commandLine = text.join(QLatin1Char(' '));
    invocation.command = ParseCommandLine(invocation.commandLine);
    return invocation;
}

QString UsageText()
{
    // The literals join into one string, so each line brings its own line break, the last
    // included. Nothing ties this list to ParseArguments; a new option needs its line here by
    // hand.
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
        "  --add-account URL --password-stdin\n"
        "                                  add a server account (imap://user@host[:port],\n"
        "                                  imaps://user@host[:port] or https://user@host[:port]/path);\n"
        "                                  the password is read from standard input\n"
        "  --remove-account NAME           remove the account NAME and its offline copy\n"
        "  --no-cache                      read every item, without the item cache of repeat exports\n"
        "  -h, --help                      print this help and exit\n"
        "  --version                       print the version and exit\n"
        "\n"
        "The options are carried out once, after the program has linked with the data source.\n"
        "Without a display the program ends once they are carried out, with or without /close.\n"
        "Exit status: 0 done, 1 failed (the link, the export, a profile that does not exist,\n"
        "an interruption before the export), 2 a wrong option (also a /word that is none of the\n"
        "options), 3 the file was written with warnings.\n"
        "See tidewell(1) for the settings file, the environment and more.\n");
}

QString NothingAskedNote()
{
    return QStringLiteral("tidewell: nothing to do: no /export, /profile=NAME or /? was given");
}

QString NoProfileNamed(const QString& name)
{
    // No "tidewell: " in front, since CommandRun shows this text as a status.
    return QStringLiteral("No profile named '%1'.").arg(name);
}

QString UnknownOption(const QString& word)
{
    return QStringLiteral("unknown option %1").arg(word);
}

QString NotUnderstood(const QStringList& words)
{
    // The words keep their slashes: "/profle" and "/exprt" give "Not understood: /profle, /exprt".
    return QStringLiteral("Not understood: %1").arg(words.join(QStringLiteral(", ")));
}

QString InterruptedBeforeExport()
{
    return QStringLiteral("tidewell: interrupted before anything was exported");
}

Command ParseCommandLine(const QString& text)
{
    Command command;
    // Looked for first and anywhere in the text, even within a profile name. The other fields keep
    // their defaults, so "/export /?" exports nothing and reports no unknown word.
    if (text.contains(QLatin1Char('?'))) {
        command.showHelp = true;
        return command;
    }
    command.close = Has(text, QStringLiteral("/CLOSE"));
    command.profileName = ProfileOption(text);
    command.exportNow = Has(text, QStringLiteral("/EXPORT"));
    command.unknownWords = UnknownSlashWords(text);
    return command;
}

}  // namespace tw
