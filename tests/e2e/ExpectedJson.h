#pragma once

// The reviewed reading of the sample store's export (sample-store.json) and how an actual
// reading is compared with it.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtTest>

namespace tw::test {

inline QJsonDocument ReadJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s", qPrintable(error.errorString()));
    return doc;
}

// A plain-text note has no creation time of its own: the source takes the file's birth time (its
// last change where the file system keeps none), which is set when the sample is checked out.
// The expected file names such a value "{created: <path in the store>}".
inline QByteArray WithCreationTimes(QByteArray expected, const QString& store)
{
    const QDir dir(store);
    for (const char* path : {"Notes/boat-checklist.txt", "Notes/ideas.md"}) {
        const QFileInfo info(dir.filePath(QString::fromUtf8(path)));
        const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        expected.replace(QByteArray("{created: ") + path + '}',
                         created.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")).toUtf8());
    }
    return expected;
}

// The expected reading, with the creation times of this checkout and the header dated `day`
// (the expected file was written on 20 January 2026).
inline QJsonDocument ExpectedSampleExport(const QString& expectedPath, const QString& store, const QDate& day)
{
    QFile file(expectedPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject expected = ReadJson(WithCreationTimes(file.readAll(), store)).object();
    QJsonObject header = expected.value(QStringLiteral("header")).toObject();
    header.insert(QStringLiteral("date"), day.toString(QStringLiteral("yyyyMMdd")));
    expected.insert(QStringLiteral("header"), header);
    return QJsonDocument(expected);
}

// Compares; on a difference keeps the actual reading beside the test for a diff.
inline bool SameReading(const QByteArray& printed, const QJsonDocument& expected, const char* keptName)
{
    if (ReadJson(printed) == expected)
        return true;
    QFile out(QDir::current().filePath(QString::fromLatin1(keptName)));
    if (out.open(QIODevice::WriteOnly))
        out.write(printed);
    qWarning("twfdump printed another file; see %s", qPrintable(out.fileName()));
    return false;
}

}  // namespace tw::test
