// Writes COUNT keys named PREFIX-<n> into section "Shared" of the store at PATH, one write at a
// time, the way a second running program would. Exits 1 when any write failed.
#include "settings/SettingsStore.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: settings_writer PATH PREFIX COUNT\n");
        return 2;
    }
    tw::SettingsStore store(QString::fromLocal8Bit(argv[1]));
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const QString key = prefix + QLatin1Char('-') + QString::number(i);
        if (!store.WriteSetting(QStringLiteral("Shared"), key, QString::number(i)))
            ++failed;
    }
    if (failed)
        std::fprintf(stderr, "%d writes failed\n", failed);
    return failed ? 1 : 0;
}
