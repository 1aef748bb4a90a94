// The installed program: `cmake --install` into a temporary root, every file where it belongs and
// accepted by the platform's own checkers; and the Debian package built from the same install.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// exitCode stays at -1 unless the process ended by itself, so a program that did not start, ran
// too long or crashed fails a check for 0 just as one that returned an error does.
struct Result {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// An empty env leaves the child the environment of the test. A given one replaces it whole, so
// callers start from systemEnvironment() and add to it; otherwise PATH and the like would be gone
// in the child.
Result Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result result;
    // The wait is at most five minutes (300000 ms). It also gives false when the program could not
    // be started, and both cases return with the outputs empty. After kill() the second wait lets
    // the process end before the QProcess is destroyed.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() means nothing, so the -1 is kept.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// Paths are relative to the temporary root and carry no leading slash, as Installed() joins them
// to it. The TW_MODULE_DIR lines are put together at compile time from adjacent literals, so the
// macro must be a string literal.
const QStringList kInstalled{
    QStringLiteral("usr/bin/tidewell"),
    QStringLiteral("usr/bin/twfdump"),
    QStringLiteral("usr/share/applications/org.example.tidewell.desktop"),
    QStringLiteral("usr/share/metainfo/org.example.tidewell.metainfo.xml"),
    QStringLiteral("usr/share/icons/hicolor/16x16/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/22x22/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/24x24/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/32x32/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/48x48/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/64x64/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/128x128/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/256x256/apps/org.example.tidewell.png"),
    QStringLiteral("usr/share/icons/hicolor/scalable/apps/org.example.tidewell.svg"),
    QStringLiteral("usr/share/man/man1/tidewell.1.gz"),
    QStringLiteral("usr/share/man/man1/twfdump.1.gz"),
    QStringLiteral("usr/lib/systemd/user/tidewell-on-connect.service"),
    QStringLiteral("usr/share/doc/tidewell/examples/70-tidewell-handheld.rules"),
    QStringLiteral("usr/" TW_MODULE_DIR "/winmail.so"),
    QStringLiteral("usr/" TW_MODULE_DIR "/mail.so"),
    QStringLiteral("usr/" TW_MODULE_DIR "/calendar.so"),
    QStringLiteral("usr/" TW_MODULE_DIR "/contacts.so"),
    QStringLiteral("usr/" TW_MODULE_DIR "/accounts.so"),
};

}  // namespace

// Qt Test runs initTestCase() before the other slots, and they read the tree it installs; when it
// fails, they are not run. The order of the others does not matter, as none of them changes the
// tree.
class TestInstall : public QObject {
    Q_OBJECT

private:
    // The install goes here and is removed together with the test object.
    QTemporaryDir root_;

    QString Installed(const QString& path) const { return root_.filePath(path); }

    // A checker of the platform; the scripts install it, a hand-made build may lack it.
    static QString Tool(const char* name)
    {
        // Searches PATH and gives an empty string when nothing is found; the callers turn that
        // into a skipped test rather than a failed one.
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty())
            qWarning("%s is not installed: its check is left out", name);
        return path;
    }

private slots:
    void initTestCase()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR is put before the prefix: /usr/bin/tidewell lands in usr/bin/tidewell below the
        // root, while the prefix itself stays /usr. So no rights on the system's own folders are
        // needed, and installed texts are expected to name /usr, not the temporary folder.
        env.insert(QStringLiteral("DESTDIR"), root_.path());
        const Result install = Run(QStringLiteral(TW_CMAKE),
                                   {QStringLiteral("--install"), QStringLiteral(TW_BUILD_DIR),
                                    QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                   env);
        QVERIFY2(install.exitCode == 0, install.errors.constData());
    }

    void everyFileInstalled()
    {
        for (const QString& path : kInstalled)
            QVERIFY2(QFileInfo(Installed(path)).isFile(), qPrintable(path));
        for (const char* program : {"usr/bin/tidewell", "usr/bin/twfdump"})
            QVERIFY(QFileInfo(Installed(QString::fromLatin1(program))).isExecutable());
        // Nothing but the program's own files: no tests, no benchmarks.
        QStringList binaries = QDir(Installed(QStringLiteral("usr/bin"))).entryList(QDir::Files);
        // The lists are compared in order, so the names found are sorted as the expected ones are.
        binaries.sort();
        QCOMPARE(binaries, (QStringList{QStringLiteral("tidewell"), QStringLiteral("twfdump")}));
    }

    // Each module sits where the installed program looks for it, and loads.
    void moduleFoundFromTheProgram_data()
    {
        QTest::addColumn<QString>("module");
        // The entry is the name of a function the module must export. It is looked up as written,
        // so it has to be an unmangled C name.
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("winmail") << QStringLiteral("winmail.so") << QByteArray("tidewell_winmail_files");
        QTest::newRow("mail") << QStringLiteral("mail.so") << QByteArray("tidewell_mail_readers");
        QTest::newRow("calendar") << QStringLiteral("calendar.so") << QByteArray("tidewell_calendar_readers");
        QTest::newRow("contacts") << QStringLiteral("contacts.so") << QByteArray("tidewell_contact_readers");
    }
    void moduleFoundFromTheProgram()
    {
        QFETCH(QString, module);
        QFETCH(QByteArray, entry);
        // The path is built from the program's folder, not from the root, to test the relative
        // step between the two. cleanPath() then folds the ".." parts: "usr/bin/../lib/x" becomes
        // "usr/lib/x".
        const QString path = QDir(Installed(QStringLiteral("usr/bin"))).filePath(QStringLiteral(TW_MODULE_FROM_BIN "/") + module);
        QLibrary library(QDir::cleanPath(path));
        // Loading runs in the test's own process and also fails when a library the module needs
        // cannot be found; errorString() then says which.
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        QVERIFY(library.resolve(entry.constData()) != nullptr);
    }

    // The installed service runs the installed program.
    void serviceNamesTheInstalledProgram()
    {
        QFile unit(Installed(QStringLiteral("usr/lib/systemd/user/tidewell-on-connect.service")));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        // The line breaks on both sides make this a match of the whole line: one commented out, or
        // with a further argument, does not count.
        QVERIFY(unit.readAll().contains("\nExecStart=/usr/bin/tidewell --on-connect\n"));
    }

    void installedProgramAnswers()
    {
        const Result version = Run(Installed(QStringLiteral("usr/bin/tidewell")), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The whole output is compared, line end included, so a new version number has to be
        // entered here too.
        QCOMPARE(version.output, QByteArray("tidewell 1.0.6\n"));
    }

    void desktopEntryValid()
    {
        const QString validate = Tool("desktop-file-validate");
        if (validate.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        const Result result = Run(validate, {Installed(QStringLiteral("usr/share/applications/org.example.tidewell.desktop"))});
        // The checker may print a remark and still return 0, so its output has to be empty as
        // well.
        QVERIFY2(result.exitCode == 0 && result.output.isEmpty(), result.output.constData());
        QFile entry(Installed(QStringLiteral("usr/share/applications/org.example.tidewell.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // Both lines are matched as one text: Exec has to follow its Name directly, with nothing
        // after /export.
        QVERIFY(text.contains("\nName=Export the last profile\nExec=tidewell /export\n"));
    }

    void metadataValid()
    {
        const QString appstream = Tool("appstreamcli");
        if (appstream.isEmpty())
            QSKIP("appstreamcli is not installed");
        // --no-net keeps the links in the metadata from being fetched, so the result does not hang
        // on a network connection.
        const Result result = Run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                                              Installed(QStringLiteral("usr/share/metainfo/org.example.tidewell.metainfo.xml"))});
        QVERIFY2(result.exitCode == 0, result.output.constData());
    }

    void manualPagesRenderWithoutWarnings_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("tidewell") << QStringLiteral("usr/share/man/man1/tidewell.1.gz");
        QTest::newRow("twfdump") << QStringLiteral("usr/share/man/man1/twfdump.1.gz");
    }
    void manualPagesRenderWithoutWarnings()
    {
        QFETCH(QString, page);
        const QString man = Tool("man");
        if (man.isEmpty())
            QSKIP("man is not installed");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed width and locale keep the user's terminal and language out of the result; in
        // another language the section names looked for below could be translated.
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // -l takes the page as a file, so an installed page of the same name is not shown instead.
        // --warnings sends the formatter's complaints to the error output, which is why that must
        // be empty even when the exit code is 0.
        const Result result = Run(man, {QStringLiteral("--warnings"), QStringLiteral("-l"), Installed(page)}, env);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.errors.isEmpty(), result.errors.constData());
        // A heading counts when it stands alone on its line from the first column; the same word
        // within a sentence does not match.
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"})
            QVERIFY2(result.output.contains(QByteArray("\n") + section + "\n"), section);
    }

    // The package holds what the install holds and names the libraries the program needs.
    void debianPackage()
    {
        // dpkg-shlibdeps is not called here; finding it tells that dpkg-dev is installed.
        if (Tool("dpkg-shlibdeps").isEmpty() || Tool("cpack").isEmpty())
            QSKIP("dpkg-dev or cpack is not installed");
        QTemporaryDir out;
        // -B puts the package into a temporary folder, so packages left from earlier builds are
        // not among those counted below.
        const Result cpack = Run(Tool("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                                 QStringLiteral(TW_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                                 out.path()});
        QVERIFY2(cpack.exitCode == 0, cpack.output.constData());
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("tidewell_*.deb")}, QDir::Files);
        // A failed QCOMPARE leaves the function, so first() is not reached with an empty list.
        QCOMPARE(debs.size(), 1);
        const Result check = Run(QStringLiteral(TW_SOURCE_DIR "/scripts/check-package"), {out.filePath(debs.first())});
        QVERIFY2(check.exitCode == 0, check.errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
