// twfdump FILE | --help | --version
// Prints an export file as indented JSON on standard output: header, field tables, folder
// directory and every record with its field labels. A file that cannot be read, is truncated or
// is malformed gives one line on standard error naming what is wrong and where, and exit code 1.
// Wrong usage gives exit code 2.

#include "common/Version.h"
#include "format/ExportReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <cstdio>

namespace {

int Fail(const QString& text)
{
    std::fputs(qUtf8Printable(QStringLiteral("twfdump: %1\n").arg(text)), stderr);
    return 1;
}

constexpr const char* kUsage =
    "Usage: twfdump FILE\n"
    "Prints a Tidewell export file (.twf) as JSON: header, field tables, folder directory and every\n"
    "record with its field labels.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status: 0 when the file was read, 1 when it cannot be read or is malformed (the reason\n"
    "and its offset on standard error), 2 for wrong usage.\n";

int Usage(const QString& problem)
{
    std::fputs(qUtf8Printable(QStringLiteral("twfdump: %1\nTry 'twfdump --help' for more information.\n").arg(problem)),
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        std::printf("twfdump %s\n", qUtf8Printable(tw::VersionText()));
        return 0;
    }
    if (args.size() != 2)
        return Usage(QStringLiteral("expected one FILE"));
    const QString path = args.at(1);
    if (path.startsWith(QLatin1String("--")))
        return Usage(QStringLiteral("unknown option %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // Mapped, not read: a file over 2 GB does not fit in one byte array. An empty file cannot be
    // mapped and is read as the nothing it holds.
    const qint64 size = file.size();
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !mapped)
        return Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    try {
        const tw::twf::FileData data =
            tw::twf::ReadExportFile(mapped ? reinterpret_cast<const char*>(mapped) : "", size);
        const QByteArray json = QJsonDocument(tw::twf::ExportFileJson(data)).toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const tw::twf::ReadError& error) {
        return Fail(QStringLiteral("%1: at offset %2: %3").arg(path).arg(error.Offset()).arg(error.Description()));
    }
}
