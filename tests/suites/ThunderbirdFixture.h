#pragma once

// The profile Thunderbird itself wrote (fixtures/thunderbird, see make-thunderbird-fixture.sh),
// copied where a test may change it.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest>

#include "tests/support/CopyTree.h"

namespace tw::test {

inline const QString kFixture = QStringLiteral(TIDEWELL_THUNDERBIRD_FIXTURE);
inline const QString kProfile = QStringLiteral("fx1a2b3c.default");

inline QDateTime Local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

inline void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The fixture copied to `root`, with the file calendar's place in prefs.js made the copy's.
inline QString CopyFixture(const QString& root)
{
    if (!CopyTree(kFixture, root))
        return QString();
    const QString prefs = root + QLatin1Char('/') + kProfile + QStringLiteral("/prefs.js");
    QFile file(prefs);
    file.open(QIODevice::ReadOnly);
    QByteArray text = file.readAll();
    file.close();
    text.replace("@PROFILE@", QFile::encodeName(root + QLatin1Char('/') + kProfile));
    WriteFile(prefs, text);
    return root + QLatin1Char('/') + kProfile;
}

}  // namespace tw::test
