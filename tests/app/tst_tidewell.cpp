/*
 * Runs the built program as a child process and checks it from outside: a full start and shutdown,
 * a password typed at a terminal, and the help text. Two tests drive it through QProcess, the
 * password test through a pseudo-terminal whose master end plays keyboard and screen. Each run is
 * pointed at a temporary directory by environment variables. In the password test the order
 * matters: wait for the echo to go off, type, send the signal if there is one, collect the output,
 * then look at the terminal's mode.
 */
#include "settings/SettingsStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using tw::SettingsStore;

namespace {

// The built program with a pseudo-terminal as its terminal, standard input and output.
class OnTerminal {
public:
    OnTerminal(const QStringList& arguments, const QProcessEnvironment& env)
    {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        // The byte arrays own the strings that argv and envp point into, so they are filled first
        // and live until execve. Building them before fork leaves the child nothing but system
        // calls to make.
        std::vector<QByteArray> words{QByteArray(TW_TIDEWELL_BIN)};
        for (const QString& argument : arguments)
            words.push_back(argument.toLocal8Bit());
        std::vector<QByteArray> vars;
        for (const QString& var : env.toStringList())
            vars.push_back(var.toLocal8Bit());
        std::vector<char*> argv, envp;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        for (QByteArray& var : vars)
            envp.push_back(var.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        // setsid comes first: it makes the child a session leader without a controlling terminal,
        // which TIOCSCTTY requires. If execve fails, _exit gives 127 without running the exit
        // handlers copied from the test.
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd)
                ::dup2(slave_, fd);
            ::close(master_);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~OnTerminal()
    {
        // Only a child not yet reaped is killed, since after waitpid its number may belong to
        // another process.
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }
    // True once fork has succeeded; a failing execve shows only later, as exit code 127.
    bool Started() const { return pid_ > 0; }
    // Asks the slave end, which the test keeps open, so the mode can still be read after the
    // program has ended.
    bool Echoes() const
    {
        termios mode{};
        return ::tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    }
    // Waits up to ten seconds for the terminal to stop echoing.
    bool WaitForEchoOff() const
    {
        for (int i = 0; i < 500; ++i) {
            if (!Echoes())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Type(const QByteArray& text) const
    {
        [[maybe_unused]] const auto n = ::write(master_, text.constData(), text.size());
    }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // The program's end within ten seconds, and what the terminal showed: its wait status, or -1.
    int WaitForEnd(QByteArray& shown)
    {
        int status = -1;
        for (int i = 0; i < 500 && !ended_; ++i) {
            // Emptied in every round, because a program writing to a full terminal buffer would
            // block and not end.
            Drain(shown);
            ended_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Fetches what was written between the last round's reading and the end.
        Drain(shown);
        // The raw status, for WIFSIGNALED and its like. It is local to this call, so a second call
        // after the end gives -1.
        return ended_ ? status : -1;
    }

private:
    void Drain(QByteArray& shown) const
    {
        pollfd ready{master_, POLLIN, 0};
        char buffer[4096];
        // With a timeout of 0 poll returns at once, so the loop takes what is there and does not
        // wait. POLLIN is tested too, as poll also reports a hang-up without data.
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            shown.append(buffer, static_cast<int>(n));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
};

}  // namespace

class TestTidewell : public QObject {
    Q_OBJECT

private slots:
    // Starts the program offscreen: nobody can see it, so once the link has been made and the
    // command line carried out (the profile it names is selected) it ends by itself, the shutdown
    // having stored that profile as the last one.
    void startsLinksAndEndsCleanly()
    {
        QTemporaryDir config;
        {
            SettingsStore store(config.filePath(QStringLiteral("settings.db")));
            for (const char* name : {"Sample", "Other"})
                store.WriteSetting(QStringLiteral("Profiles"), QString::fromLatin1(name), QString());
            // "Sample" is stored first, so the "Other" read at the end can only come from the run.
            store.WriteSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("Sample"));
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config.path());
        // The sample store, so that the link succeeds without the user's own data.
        env.insert(QStringLiteral("TIDEWELL_STORES"), QStringLiteral(TW_SAMPLE_STORE));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("/profile=other")});
        QVERIFY(program.waitForStarted());

        QVERIFY(program.waitForFinished(120000));
        // exitCode() means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        SettingsStore store(config.filePath(QStringLiteral("settings.db")));
        // Written as "Settings" and "LastProfile", read in lower case: the lookup has to ignore
        // case, while the value keeps the stored profile's spelling, not the command line's
        // "other".
        QCOMPARE(store.ReadSetting(QStringLiteral("settings"), QStringLiteral("lastprofile")), QStringLiteral("Other"));
    }

    // A password typed at the terminal for --password-stdin is not shown, and the terminal
    // echoes again afterwards, whether the program ends by itself or by a signal.
    void typedPasswordIsNotShown_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("line ended") << 0;
        QTest::newRow("terminated while typing") << SIGTERM;
        QTest::newRow("interrupted while typing") << SIGINT;
    }
    void typedPasswordIsNotShown()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        // No secret store: nothing is kept, whatever is typed.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        OnTerminal program({QStringLiteral("--add-account"), QStringLiteral("imaps://ann@mail.example.org"),
                            QStringLiteral("--password-stdin")},
                           env);
        QVERIFY(program.Started());
        // Text typed before the echo is off would be sent back by the terminal itself and fail the
        // test below.
        QVERIFY2(program.WaitForEchoOff(), "the terminal still echoes what is typed");
        // Without the newline the line stays unfinished, so the signal arrives while the program
        // is still waiting for the rest.
        program.Type(signal ? "Typed-Secret" : "Typed-Secret\n");
        if (signal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            program.Signal(signal);
        }
        QByteArray shown;
        const int status = program.WaitForEnd(shown);
        QVERIFY2(status != -1, "the program did not end");
        QVERIFY2(!shown.contains("Typed-Secret"), shown.constData());
        QVERIFY(program.Echoes());
        if (signal) {
            // The program has to die of the signal itself: after a plain exit(130), WIFSIGNALED
            // would be false.
            QVERIFY(WIFSIGNALED(status));
            QCOMPARE(WTERMSIG(status), signal);
        } else {
            QVERIFY2(shown.contains("No secret store"), shown.constData());
        }
    }

    // Without a display nobody could close the help window: the help goes to standard output
    // instead, and the program ends.
    void helpWithoutADisplayGoesToTheOutput()
    {
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since a value such as "offscreen" would give Qt a platform
        // without any display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), QStringLiteral(TW_SAMPLE_STORE));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("/?")});
        QVERIFY(program.waitForFinished(120000));
        const QByteArray printed = program.readAllStandardOutput();
        QVERIFY(printed.contains("warning-message."));
        // Checked from the first byte, so nothing may be printed ahead of the help.
        QVERIFY(printed.startsWith("/?: this dialog\n\n/close; to close Tidewell after export is done\n"));
        QVERIFY(printed.contains("(sr-1) /export  won't work fully"));
        QVERIFY(!printed.contains('\r'));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTidewell)
#include "tst_tidewell.moc"
