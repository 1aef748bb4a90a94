#include "sources/suites/ThunderbirdPrefs.h"

#include "outlook/Outlook.h"
#include "sources/formats/FileItem.h"
#include "sources/suites/KeyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <optional>

namespace tw::suites {

namespace {

// A profile's prefs.js is some tens of KB; anything far larger is no file Thunderbird wrote.
constexpr qint64 kMaxPrefsBytes = 16 * 1024 * 1024;

// Reads one prefs.js line from `pos`: its parts one after another, each taken only when it is
// what the line must hold there.
class PrefLine {
public:
    explicit PrefLine(const QByteArray& line) : line_(line) {}

    std::optional<std::pair<QString, QString>> Parse()
    {
        SkipSpace();
        if (!Take("user_pref") || !Take("("))
            return std::nullopt;
        std::optional<QString> name = String();
        if (!name || !Take(","))
            return std::nullopt;
        std::optional<QString> value = Value();
        if (!value || !Take(")") || !Take(";"))
            return std::nullopt;
        return std::make_pair(*name, *value);
    }

private:
    void SkipSpace()
    {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t' || line_[pos_] == '\r'))
            ++pos_;
    }

    bool Take(const char* word)
    {
        SkipSpace();
        const QByteArray expected(word);
        if (!line_.mid(pos_).startsWith(expected))
            return false;
        pos_ += expected.size();
        return true;
    }

    std::optional<QString> Value()
    {
        SkipSpace();
        if (pos_ < line_.size() && line_[pos_] == '"')
            return String();
        for (const char* word : {"true", "false"})
            if (Take(word))
                return QString::fromLatin1(word);
        const int start = pos_;
        if (pos_ < line_.size() && line_[pos_] == '-')
            ++pos_;
        while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9')
            ++pos_;
        if (pos_ == start || line_.mid(start, pos_ - start) == "-")
            return std::nullopt;
        return QString::fromLatin1(line_.mid(start, pos_ - start));
    }

    // A string in double quotes with JavaScript's escapes, as Thunderbird writes them.
    std::optional<QString> String()
    {
        if (!Take("\""))
            return std::nullopt;
        QByteArray utf8;
        QString text;
        const auto flush = [&] {
            text += QString::fromUtf8(utf8);
            utf8.clear();
        };
        while (pos_ < line_.size()) {
            const char c = line_[pos_++];
            if (c == '"') {
                flush();
                return text;
            }
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (pos_ >= line_.size())
                return std::nullopt;
            const char escaped = line_[pos_++];
            switch (escaped) {
            case 'n': utf8 += '\n'; break;
            case 'r': utf8 += '\r'; break;
            case 't': utf8 += '\t'; break;
            case 'x':
            case 'u': {
                const int digits = escaped == 'x' ? 2 : 4;
                bool ok = false;
                const uint code = QString::fromLatin1(line_.mid(pos_, digits)).toUInt(&ok, 16);
                if (!ok || line_.mid(pos_, digits).size() != digits)
                    return std::nullopt;
                pos_ += digits;
                flush();
                text += QChar(static_cast<char16_t>(code));  // a surrogate pair comes as two escapes
                break;
            }
            default: utf8 += escaped; break;  // \" \\ \' and any other character as itself
            }
        }
        return std::nullopt;
    }

    const QByteArray& line_;
    int pos_ = 0;
};

}  // namespace

Prefs ParsePrefs(const QByteArray& text)
{
    Prefs prefs;
    for (const QByteArray& line : text.split('\n')) {
        if (std::optional<std::pair<QString, QString>> pref = PrefLine(line).Parse())
            prefs[pref->first] = pref->second;  // a later line wins, as when Thunderbird reads them
    }
    return prefs;
}

Prefs ReadPrefs(const QString& profileDir)
{
    const QString path = profileDir + QStringLiteral("/prefs.js");
    // A link that leads nowhere (or round in a loop) is a prefs.js that cannot be read: taken as
    // none, every account would go unsaid.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file;
    QString why;
    if (!pimdir::OpenRegular(file, path, why))
        throw outlook::Error(QStringLiteral("The Thunderbird settings %1 cannot be read: %2").arg(path, why));
    if (file.size() > kMaxPrefsBytes)
        throw outlook::Error(QStringLiteral("The Thunderbird settings %1 are larger than %2 MB.")
                                 .arg(path)
                                 .arg(kMaxPrefsBytes / (1024 * 1024)));
    return ParsePrefs(file.read(kMaxPrefsBytes));
}

std::vector<ThunderbirdProfile> ParseProfilesIni(const QByteArray& text, const QString& root)
{
    // A few lines of "key=value" under "[ProfileN]" headers, their values as written: QSettings
    // would read a comma in a path as a list and a backslash as an escape, which Thunderbird's
    // own reader does not.
    struct Section {
        QString name, path;
        bool relative = false;
    };
    std::vector<Section> sections;
    QString current;  // the group of the last section
    ForEachKeyFileEntry(QString::fromUtf8(text), [&](QStringView group, QStringView key, QStringView value) {
        if (!group.startsWith(QLatin1String("Profile")))
            return;
        if (sections.empty() || group != current) {
            sections.emplace_back();
            current = group.toString();
        }
        if (key == QLatin1String("Name"))
            sections.back().name = value.toString();
        else if (key == QLatin1String("Path"))
            sections.back().path = value.toString();
        else if (key == QLatin1String("IsRelative"))
            sections.back().relative = value == QLatin1String("1");
    });
    std::vector<ThunderbirdProfile> profiles;
    for (const Section& section : sections) {
        if (section.path.isEmpty())
            continue;
        const QString dir = section.relative ? root + QLatin1Char('/') + section.path : section.path;
        const QString name = section.name.isEmpty() ? QFileInfo(section.path).fileName() : section.name;
        profiles.push_back({name, QDir::cleanPath(dir)});
    }
    return profiles;
}

}  // namespace tw::suites
