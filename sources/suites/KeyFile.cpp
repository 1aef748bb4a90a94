/*
 * Walks settings text line by line and hands each entry to a callback, through which the lookup
 * picks one value. Lines are split and trimmed before escapes are undone, so an escaped newline or
 * leading space survives in the result.
 */
#include "sources/suites/KeyFile.h"

#include "sources/formats/FileItem.h"

#include <QFile>
#include <optional>

namespace tw::suites {

namespace {

constexpr qint64 kMaxKeyFileBytes = 1 << 20;  // a settings file is a few KiB; more is no settings file

QString Unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Consuming the escaped character here makes two backslashes and an n give a backslash and
        // an n, not a line break.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += next; break;
        }
    }
    return out;
}

}  // namespace

void ForEachKeyFileEntry(QStringView text, const std::function<void(QStringView group, QStringView key, QStringView value)>& take)
{
    QStringView group;
    for (const QStringView line : text.split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            // A header without its closing bracket clears the group, so later entries don't fall
            // to the previous one.
            group = trimmed.endsWith(QLatin1Char(']')) ? trimmed.mid(1, trimmed.size() - 2) : QStringView();
            continue;
        }
        // The first equals sign splits the line: a=b=c gives key a, value b=c.
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals > 0)
            take(group, trimmed.left(equals).trimmed(), trimmed.mid(equals + 1).trimmed());
    }
}

QString KeyFileValue(const QString& file, const QString& group, const QString& key)
{
    QFile in;
    QString why;
    if (!pimdir::OpenRegular(in, file, why))
        return {};
    const QString text = QString::fromUtf8(in.read(kMaxKeyFileBytes));
    std::optional<QString> found;
    ForEachKeyFileEntry(text, [&](QStringView inGroup, QStringView entryKey, QStringView value) {
        // The first match wins even if its value is empty, hence the optional.
        if (!found && inGroup == group && entryKey == key)
            found = Unescaped(value.toString());
    });
    return found.value_or(QString());
}

}  // namespace tw::suites
