#include "CommandLine.h"

#include "common/Text.h"

namespace tw {

namespace {

constexpr QLatin1String kProfile("/PROFILE");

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

QString CommandLineText(const QStringList& arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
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
