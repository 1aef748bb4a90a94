/*
 * Turns a name into an ASCII file name by percent-encoding the UTF-8 bytes outside a small set,
 * shortening long results with a hash.
 */
#include "sources/accounts/SafeNames.h"

#include <QCryptographicHash>

namespace tw::accounts {

namespace {

// A file name may hold 255 bytes; leave room for a suffix the copy adds (".ics", ".staging").
constexpr int kMaxNameBytes = 200;
constexpr int kKeptBytes = 150;

bool KeptAsIs(char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // A leading dot would make a hidden file, or the names "." and "..": ".a/b" becomes
    // "%2Ea%2Fb".
    if (c == '.')
        return !first;
    return c == '-' || c == '_' || c == '@' || c == '+' || c == ',' || c == '=' || c == ' ';
}

}  // namespace

QString SafeName(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    QByteArray safe;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (KeptAsIs(c, i == 0))
            safe += c;
        else
            safe += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0').toUpper();
    }
    if (safe.isEmpty())
        safe = "%00";
    if (safe.size() > kMaxNameBytes) {
        // Hashing the whole original keeps long names with the same beginning apart; the result
        // has 150 + 1 + 32 = 183 bytes.
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32);
        safe = safe.left(kKeptBytes) + '~' + digest;
    }
    return QString::fromLatin1(safe);
}

}  // namespace tw::accounts
