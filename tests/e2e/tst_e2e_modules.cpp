// The built program loads a reader's module, and the KDE libraries under it, only when a run
// reads an item of its kind: an Outlook file's listing and export load none of them, a Maildir's
// export only the mail reader's. A module that is missing from the program's folder of modules
// leaves the items it would read out of the export, each with a warning that names the module,
// and the run's exit status says so.

#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace tw::test;

// The profile "Mine" over every listed folder whose kind is one of `kinds`, written to
// `out`, with the period filter on where `years` is given. False where the listing holds none
// of them.
bool WriteProfileOfKinds(const QString& config, const QByteArray& listing, const QStringList& kinds, const QString& out,
                         int years = 0)
{
    QStringList rows{QStringLiteral("Profiles|Mine|"),
                     QStringLiteral("Profile_Mine|CheckDate|") + QLatin1Char(years > 0 ? '1' : '0'),
                     QStringLiteral("Profile_Mine|SyncPath|") + out + QLatin1Char('/'),
                     QStringLiteral("Profile_Mine|OutputName|Mine")};
    if (years > 0)
        rows << QStringLiteral("Profile_Mine|Periods|") + QString::number(years)
             << QStringLiteral("Profile_Mine|PeriodType|years");
    bool any = false;
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3 || !kinds.contains(QString::fromUtf8(fields[0])))
            continue;
        const QString key = QString::fromUtf8(fields[2]);
        rows << QStringLiteral("Profile_Mine|") + key + QStringLiteral("|True")
             << QStringLiteral("Profile_Mine|") + key + QStringLiteral("_ITEMTYPE|") + QString::fromUtf8(fields[0]).toUpper();
        any = true;
    }
    return any && WriteProfileRows(config + QStringLiteral("/settings.db"), rows);
}

// The file names of the libraries the dynamic loader started in every process of a run that
// wrote its trace into `dir` (LD_DEBUG=libs, one file a process).
QSet<QString> LibrariesStarted(const QString& dir)
{
    QSet<QString> started;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        QFile trace(dir + QLatin1Char('/') + name);
        if (!trace.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : trace.readAll().split('\n')) {
            const qsizetype at = line.indexOf("calling init: ");
            if (at >= 0)
                started << QFileInfo(QString::fromUtf8(line.mid(at + 14).trimmed())).fileName();
        }
    }
    return started;
}

// Those of `started` that belong to a reader: the program's reader modules and the KDE
// libraries (KF5 and libical, which KCalendarCore brings).
QStringList ReaderLibraries(const QSet<QString>& started)
{
    QStringList readers;
    for (const QString& name : started) {
        const bool module = name == QLatin1String("mail.so") || name == QLatin1String("calendar.so")
            || name == QLatin1String("contacts.so") || name == QLatin1String("winmail.so");
        if (module || name.startsWith(QLatin1String("libKF5")) || name.startsWith(QLatin1String("libical")))
            readers << name.left(name.indexOf(QLatin1String(".so")));
    }
    readers.sort();
    return readers;
}

QString OutlookFile()
{
    return QStringLiteral(TW_PST_TESTDATA "/pstextractortest@outlook.com.ost");
}

}  // namespace

class TestE2EModules : public QObject {
    Q_OBJECT

private slots:
    void runsStartOnlyTheReadersTheyUse_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QStringList>("kinds");  // exported; none: --list only
        QTest::addColumn<QStringList>("readers");
        const QString sample = QStringLiteral(TW_SAMPLE_STORE);
        const QStringList none;
        QTest::newRow("list of an Outlook file") << OutlookFile() << none << none;
        QTest::newRow("export of an Outlook file")
            << OutlookFile() << QStringList{QStringLiteral("mail"), QStringLiteral("appointment"), QStringLiteral("contact")}
            << none;
        QTest::newRow("list of a directory store") << sample << none << none;
        QTest::newRow("export of its mail")
            << sample << QStringList{QStringLiteral("mail")}
            << QStringList{QStringLiteral("libKF5Codecs"), QStringLiteral("libKF5I18n"), QStringLiteral("libKF5Mime"),
                           QStringLiteral("mail")};
        QTest::newRow("export of its notes") << sample << QStringList{QStringLiteral("note")} << none;
        QTest::newRow("export of its calendar")
            << sample << QStringList{QStringLiteral("appointment")}
            << QStringList{QStringLiteral("calendar"), QStringLiteral("libKF5CalendarCore"), QStringLiteral("libical"),
                           QStringLiteral("libicalss"), QStringLiteral("libicalvcal")};
    }
    void runsStartOnlyTheReadersTheyUse()
    {
        QFETCH(QString, store);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, readers);
        QVERIFY2(QFileInfo::exists(store), qPrintable(store));
        QTemporaryDir config;
        QTemporaryDir out;
        QTemporaryDir trace;
        QProcessEnvironment env = Unattended(config.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), store);
        const Run list = RunWith(env, {QStringLiteral("--list")});
        QVERIFY2(list.exitCode == 0, list.errors.constData());

        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
        env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace.filePath(QStringLiteral("ld")));
        if (kinds.isEmpty()) {
            const Run traced = RunWith(env, {QStringLiteral("--list")});
            QVERIFY2(traced.exitCode == 0, traced.errors.constData());
        } else {
            QVERIFY(WriteProfileOfKinds(config.path(), list.output, kinds, out.path()));
            const Run run = RunWith(env, {QStringLiteral("/export /profile=Mine /close")});
            QVERIFY2(run.exitCode == 0, run.errors.constData());
            QVERIFY(QFileInfo(out.filePath(QStringLiteral("Mine.twf"))).size() > 0);
        }
        const QSet<QString> started = LibrariesStarted(trace.path());
        QVERIFY2(started.contains(QStringLiteral("libQt5Core.so.5")), "no trace of the run's libraries");
        QCOMPARE(ReaderLibraries(started), readers);
    }

    void readersAreSetUpOnTheMainThread_data()
    {
        QTest::addColumn<int>("mails");
        QTest::addColumn<bool>("filter");
        QTest::newRow("read ahead") << 40 << false;
        QTest::newRow("counted on lanes") << 1100 << true;
    }

    // A reader module loaded from a thread that reads items would set up its libraries there,
    // away from the application object ("QObject: Cannot create children for a parent that is
    // in a different thread"); the run loads it on its own thread first.
    void readersAreSetUpOnTheMainThread()
    {
        QFETCH(int, mails);
        QFETCH(bool, filter);
        QTemporaryDir store;
        QTemporaryDir config;
        QTemporaryDir out;
        const QString cur = store.filePath(QStringLiteral("Inbox/cur"));
        QVERIFY(QDir().mkpath(cur) && QDir().mkpath(store.filePath(QStringLiteral("Inbox/new")))
                && QDir().mkpath(store.filePath(QStringLiteral("Inbox/tmp"))));
        for (int k = 0; k < mails; ++k) {
            QFile mail(cur + QStringLiteral("/1700%1.M1P1.quay:2,S").arg(k, 6, 10, QLatin1Char('0')));
            QVERIFY(mail.open(QIODevice::WriteOnly));
            mail.write(QStringLiteral("From: a@example.test\nTo: b@example.test\nSubject: berth %1\n"
                                      "Date: Mon, 4 Jan 2027 10:00:00 +0000\n\nThe berth is free.\n")
                           .arg(k)
                           .toUtf8());
        }
        QProcessEnvironment env = Unattended(config.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), store.path());
        const Run list = RunWith(env, {QStringLiteral("--list")});
        QVERIFY2(list.exitCode == 0, list.errors.constData());
        QVERIFY(WriteProfileOfKinds(config.path(), list.output, {QStringLiteral("mail")}, out.path(), filter ? 100 : 0));
        const Run run = RunWith(env, {QStringLiteral("--no-cache"), QStringLiteral("/export /profile=Mine /close")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QVERIFY2(run.errors.contains(QStringLiteral("%1 items").arg(mails).toUtf8()), run.errors.constData());
        QVERIFY2(!run.errors.contains("QObject:"), run.errors.constData());
    }

    // The program copied into a folder of its own beside a folder of modules that lacks one: the
    // items of that module's kind are left out with a warning that names it, the others are
    // exported, and the exit status is that of a run with warnings.
    void missingModuleNamedInEachWarning_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("mail") << QStringLiteral("mail.so") << QStringLiteral("mail") << QStringLiteral("mail reader");
        QTest::newRow("calendar") << QStringLiteral("calendar.so") << QStringLiteral("appointment")
                                  << QStringLiteral("calendar reader");
        QTest::newRow("contacts") << QStringLiteral("contacts.so") << QStringLiteral("contact")
                                  << QStringLiteral("contact reader");
    }
    void missingModuleNamedInEachWarning()
    {
        QFETCH(QString, module);
        QFETCH(QString, kind);
        QFETCH(QString, named);
        const QString built = QFileInfo(QStringLiteral(TW_TIDEWELL_BIN)).absolutePath();
        const QString modules = QDir::cleanPath(built + QStringLiteral("/" TW_MODULE_FROM_BIN));
        QTemporaryDir copy;
        const QString bin = copy.filePath(QStringLiteral("bin"));
        const QString lib = QDir::cleanPath(bin + QStringLiteral("/" TW_MODULE_FROM_BIN));
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(lib));
        QVERIFY(QFile::copy(QStringLiteral(TW_TIDEWELL_BIN), bin + QStringLiteral("/tidewell")));
        for (const QString& present : QDir(modules).entryList({QStringLiteral("*.so")}, QDir::Files))
            if (present != module)
                QVERIFY(QFile::link(modules + QLatin1Char('/') + present, lib + QLatin1Char('/') + present));

        QTemporaryDir config;
        QTemporaryDir out;
        const QProcessEnvironment env = Unattended(config.path());
        const Run list = RunWith(env, {QStringLiteral("--list")});
        QVERIFY2(list.exitCode == 0, list.errors.constData());
        QVERIFY(WriteProfileOfKinds(config.path(), list.output, {kind, QStringLiteral("note")}, out.path()));
        const Run run = RunWith(env, {QStringLiteral("/export /profile=Mine /close")}, 120000, bin + QStringLiteral("/tidewell"));
        QCOMPARE(run.exitCode, 3);
        const QByteArray warning = "could not be read and was not exported: The program's " + named.toUtf8()
            + " module cannot be loaded: ";
        QVERIFY2(run.errors.contains(warning), run.errors.constData());
        QVERIFY2(run.errors.contains("/" + module.toUtf8() + ": "), run.errors.constData());
        // The notes need no module: they are in the file all the same.
        QVERIFY2(run.errors.contains("tidewell: wrote "), run.errors.constData());
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("Mine.twf"))).size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestE2EModules)
#include "tst_e2e_modules.moc"
