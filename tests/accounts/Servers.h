#pragma once

// Real servers for the account tests, started once per test program on 127.0.0.1, on ports of
// their own, in a temporary folder: dovecot (IMAP), Radicale (CalDAV, CardDAV) and GNOME
// Keyring's Secret Service on a private D-Bus session. The password is made for each run and
// never printed.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::test {

inline QString FindProgram(const QString& name, const QStringList& extra = {})
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, extra);
    return found;
}

inline quint16 FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline bool WaitForPort(quint16 port, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

inline bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

inline QString MadePassword()
{
    static const char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char(letters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof letters - 1))]);
    return password;
}

inline void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

class Servers {
public:
    const QString user = QStringLiteral("alice@example.test");
    const QString password = MadePassword();
    QString root;  // the temporary folder
    quint16 imapPort = 0;
    quint16 imapsPort = 0;
    quint16 davPort = 0;
    quint16 davsPort = 0;

    ~Servers()
    {
        Stop(tlsRadicale_);
        Stop(tlsDovecot_);
        Stop(dovecot_);
        Stop(radicale_);
        Stop(keyring_);
        Stop(bus_);
    }

    // False, with why, when a server program is not installed (the test then skips) or one
    // would not start (the test then fails).
    bool Start(QString& why, bool& missing)
    {
        const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")};
        dovecotBin_ = FindProgram(QStringLiteral("dovecot"), sbin);
        doveadmBin_ = FindProgram(QStringLiteral("doveadm"), sbin);
        const QString radicale = FindProgram(QStringLiteral("radicale"));
        const QString keyring = FindProgram(QStringLiteral("gnome-keyring-daemon"));
        const QString bus = FindProgram(QStringLiteral("dbus-daemon"));
        const QString openssl = FindProgram(QStringLiteral("openssl"));
        missing = true;
        for (const auto& [path, name] : {std::pair{dovecotBin_, "dovecot (dovecot-imapd)"},
                                         {doveadmBin_, "doveadm (dovecot-core)"},
                                         {radicale, "radicale"},
                                         {keyring, "gnome-keyring-daemon (gnome-keyring)"},
                                         {bus, "dbus-daemon"},
                                         {openssl, "openssl"}}) {
            if (path.isEmpty()) {
                why = QStringLiteral("%1 is not installed").arg(QLatin1String(name));
                return false;
            }
        }
        missing = false;
        opensslBin_ = openssl;
        if (!dir_.isValid()) {
            why = QStringLiteral("no temporary folder");
            return false;
        }
        root = dir_.path();
        // The mail server's own users must reach the mail below it.
        ::chmod(QFile::encodeName(root).constData(), 0755);
        return StartBus(bus, why) && StartKeyring(keyring, why) && StartDovecot(why) && StartRadicale(radicale, why)
               && MakeCertificate(why);
    }

    QString ImapUrl() const { return QStringLiteral("imap://%1@127.0.0.1:%2").arg(user).arg(imapPort); }
    QString ImapsUrl() const { return QStringLiteral("imaps://%1@127.0.0.1:%2").arg(user).arg(imapsPort); }
    QString DavUrl() const { return QStringLiteral("http://%1@127.0.0.1:%2/").arg(user).arg(davPort); }
    QString DataHome() const { return root + QStringLiteral("/data"); }

    // doveadm on the mail server: deliver, change flags, expunge.
    bool Doveadm(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess admin;
        admin.start(doveadmBin_, QStringList{QStringLiteral("-c"), dovecotConf_} + arguments);
        admin.write(input);
        admin.closeWriteChannel();
        return admin.waitForFinished(10000) && admin.exitStatus() == QProcess::NormalExit && admin.exitCode() == 0;
    }
    // What doveadm prints for the arguments.
    QByteArray DoveadmOutput(const QStringList& arguments)
    {
        QProcess admin;
        admin.start(doveadmBin_, QStringList{QStringLiteral("-c"), dovecotConf_} + arguments);
        admin.waitForFinished(10000);
        return admin.readAllStandardOutput();
    }
    bool Deliver(const QString& mailbox, const QByteArray& mail)
    {
        return Doveadm({QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), mailbox}, mail);
    }
    bool Mailbox(const QString& name)
    {
        return Doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), user, name});
    }

    // How often the user has logged in to the mail server (without TLS), as its log says once
    // it holds at least `expected` logins (or 10 s passed) and has stopped growing: every
    // download of the account logs in once, and dovecot may write the line a while after.
    int ImapLogins(int expected = 0) const
    {
        const QByteArray login = "imap-login: Info: Login: user=<" + user.toUtf8() + ">";
        const auto count = [&] {
            QFile log(root + QStringLiteral("/dovecot/dovecot.log"));
            return log.open(QIODevice::ReadOnly) ? static_cast<int>(log.readAll().count(login)) : -1;
        };
        QElapsedTimer timer;
        timer.start();
        int logins = count();
        while (logins < expected && timer.elapsed() < 10000) {
            QThread::msleep(100);
            logins = count();
        }
        while (timer.elapsed() < 15000) {
            QThread::msleep(500);
            const int again = count();
            if (again == logins)
                break;
            logins = again;
        }
        return logins;
    }

    // Its connections are ended first: dovecot's own stop lets them finish.
    void StopDovecot()
    {
        Doveadm({QStringLiteral("kick"), user});
        Stop(dovecot_);
    }
    bool RestartDovecot(QString& why)
    {
        Stop(dovecot_);
        return StartDovecot(why);
    }
    void StopRadicale() { Stop(radicale_); }

    // A second mail server on the same mail, with TLS only and the self-signed certificate.
    bool StartTlsDovecot(QString& why)
    {
        imapsPort = FreePort();
        const QString base = root + QStringLiteral("/dovecot-tls");
        QDir().mkpath(base + QStringLiteral("/run"));
        const QByteArray conf = DovecotConf(base, 0, imapsPort) + "ssl = required\nssl_cert = <"
                                + QFile::encodeName(root) + "/cert.pem\nssl_key = <" + QFile::encodeName(root)
                                + "/key.pem\n";
        if (!WriteText(base + QStringLiteral("/dovecot.conf"), conf))
            return false;
        tlsDovecot_.start(dovecotBin_,
                          {QStringLiteral("-F"), QStringLiteral("-c"), base + QStringLiteral("/dovecot.conf")});
        if (!tlsDovecot_.waitForStarted() || !WaitForPort(imapsPort)) {
            why = QStringLiteral("dovecot with TLS did not start: ")
                  + QString::fromLocal8Bit(tlsDovecot_.readAllStandardError());
            return false;
        }
        return true;
    }

    // A second Radicale on the same collections, with HTTPS only and a self-signed certificate:
    // the one made at the start, or one made under `name` (see MakeCertificate). Started again,
    // it listens on the same port.
    bool StartTlsRadicale(QString& why, const QString& name = {})
    {
        Stop(tlsRadicale_);
        if (davsPort == 0)
            davsPort = FreePort();
        const QString base = root + QStringLiteral("/radicale");
        const QByteArray r = QFile::encodeName(root);
        if (!WriteText(base + QStringLiteral("/config-tls"),
                       RadicaleConf(base, davsPort,
                                    "ssl = True\ncertificate = " + r + '/' + QFile::encodeName(name)
                                        + "cert.pem\nkey = " + r + '/' + QFile::encodeName(name) + "key.pem\n"))) {
            why = QStringLiteral("cannot write Radicale's files");
            return false;
        }
        tlsRadicale_.start(FindProgram(QStringLiteral("radicale")),
                           {QStringLiteral("--config"), base + QStringLiteral("/config-tls")});
        if (!tlsRadicale_.waitForStarted() || !WaitForPort(davsPort)) {
            why = QStringLiteral("radicale with TLS did not start: ")
                  + QString::fromLocal8Bit(tlsRadicale_.readAllStandardError());
            return false;
        }
        return true;
    }

    // The environment a program run of the tests gets: this private bus and keyring, the data
    // folder below the temporary folder.
    void SetEnvironment(QProcessEnvironment& env) const
    {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
        env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    }

private:
    QByteArray DovecotConf(const QString& base, quint16 imap, quint16 imaps) const
    {
        const bool root = ::getuid() == 0;
        // dovecot serves mail as no root user; as root, as "nobody".
        const QByteArray mailUser = root ? QByteArray("nobody") : QByteArray(::getpwuid(::getuid())->pw_name);
        const QByteArray mailGroup = root ? QByteArray("nogroup") : QByteArray::number(::getgid());
        const QByteArray internal = root ? QByteArray("dovecot") : mailUser;
        const QByteArray login = root ? QByteArray("dovenull") : mailUser;
        const QByteArray b = QFile::encodeName(base);
        const QByteArray r = QFile::encodeName(this->root);
        return "base_dir = " + b + "/run\nstate_dir = " + b + "/run\nlog_path = " + b + "/dovecot.log\n"
               "protocols = imap\nlisten = 127.0.0.1\ndisable_plaintext_auth = no\n"
               "auth_mechanisms = plain login\nauth_failure_delay = 0\n"
               "default_internal_user = " + internal + "\ndefault_login_user = " + login + "\n"
               "first_valid_uid = 1\nmail_location = maildir:" + r + "/mail/%u\n"
               "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + r + "/passwd\n}\n"
               "userdb {\n  driver = static\n  args = uid=" + mailUser + " gid=" + mailGroup + " home=" + r
               + "/mail/%u\n}\n"
               "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n    port = "
               + QByteArray::number(imap) + "\n  }\n"
               "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " + QByteArray::number(imaps)
               + "\n  }\n  chroot =\n}\n"
               "service anvil {\n  chroot =\n}\n";
    }

    static QByteArray RadicaleConf(const QString& base, quint16 port, const QByteArray& server = {})
    {
        const QByteArray b = QFile::encodeName(base);
        return "[auth]\ntype = htpasswd\nhtpasswd_filename = " + b
               + "/users\nhtpasswd_encryption = plain\n[storage]\nfilesystem_folder = " + b
               + "/collections\n[rights]\ntype = owner_only\n[logging]\nlevel = warning\n[server]\nhosts = "
                 "127.0.0.1:"
               + QByteArray::number(port) + "\n" + server;
    }

    bool StartBus(const QString& bus, QString& why)
    {
        const QString address = QStringLiteral("unix:path=") + root + QStringLiteral("/bus");
        // A session bus that starts no service by itself: what the tests need they start, and a
        // helper the libraries would have the bus start (KIO's kiod5) would outlive the test.
        const QString config = root + QStringLiteral("/bus.conf");
        if (!WriteText(config,
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>"
                           + address.toUtf8()
                           + "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")) {
            why = QStringLiteral("cannot write the bus's configuration");
            return false;
        }
        bus_.start(bus, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork")});
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(root + QStringLiteral("/bus")) && timer.elapsed() < 10000)
            QThread::msleep(20);
        if (!QFile::exists(root + QStringLiteral("/bus"))) {
            why = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        busAddress_ = address;
        return true;
    }

    bool StartKeyring(const QString& keyring, QString& why)
    {
        const QString runtime = root + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        QDir().mkpath(DataHome());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        SetEnvironment(env);
        // This process talks to the same bus and keyring as the programs it starts.
        for (const QString& name : env.keys())
            if (name == QLatin1String("DBUS_SESSION_BUS_ADDRESS") || name.startsWith(QLatin1String("XDG_")))
                qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
        keyring_.setProcessEnvironment(env);
        keyring_.start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted()) {
            why = QStringLiteral("gnome-keyring-daemon did not start");
            return false;
        }
        keyring_.write(MadePassword().toLatin1());
        keyring_.closeWriteChannel();
        QThread::msleep(300);
        return true;
    }

    bool StartDovecot(QString& why)
    {
        if (imapPort == 0)
            imapPort = FreePort();
        const QString base = root + QStringLiteral("/dovecot");
        QDir().mkpath(base + QStringLiteral("/run"));
        QDir().mkpath(root + QStringLiteral("/mail"));
        if (::getuid() == 0)
            ::chown(QFile::encodeName(root + QStringLiteral("/mail")).constData(), 65534, 65534);
        dovecotConf_ = base + QStringLiteral("/dovecot.conf");
        if (!WriteText(dovecotConf_, DovecotConf(base, imapPort, 0) + "ssl = no\n")
            || !WriteText(root + QStringLiteral("/passwd"),
                          (user + u':' + QStringLiteral("{PLAIN}") + password + QStringLiteral("::::::\n")).toUtf8())) {
            why = QStringLiteral("cannot write dovecot's files");
            return false;
        }
        dovecot_.start(dovecotBin_, {QStringLiteral("-F"), QStringLiteral("-c"), dovecotConf_});
        if (!dovecot_.waitForStarted() || !WaitForPort(imapPort)) {
            why = QStringLiteral("dovecot did not start: ") + QString::fromLocal8Bit(dovecot_.readAllStandardError());
            return false;
        }
        return true;
    }

    bool StartRadicale(const QString& radicale, QString& why)
    {
        davPort = FreePort();
        const QString base = root + QStringLiteral("/radicale");
        QDir().mkpath(base);
        if (!WriteText(base + QStringLiteral("/users"), (user + u':' + password + u'\n').toUtf8())
            || !WriteText(base + QStringLiteral("/config"), RadicaleConf(base, davPort))) {
            why = QStringLiteral("cannot write Radicale's files");
            return false;
        }
        radicale_.start(radicale, {QStringLiteral("--config"), base + QStringLiteral("/config")});
        if (!radicale_.waitForStarted() || !WaitForPort(davPort)) {
            why = QStringLiteral("radicale did not start: ") + QString::fromLocal8Bit(radicale_.readAllStandardError());
            return false;
        }
        return true;
    }

public:
    // A self-signed certificate for localhost and 127.0.0.1, and its key: `name`cert.pem and
    // `name`key.pem in the temporary folder.
    bool MakeCertificate(QString& why, const QString& name = {})
    {
        QProcess make;
        make.start(opensslBin_, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                                 QStringLiteral("-keyout"), root + u'/' + name + QStringLiteral("key.pem"),
                                 QStringLiteral("-out"), root + u'/' + name + QStringLiteral("cert.pem")});
        if (!make.waitForFinished(30000) || make.exitCode() != 0) {
            why = QStringLiteral("openssl could not make a certificate");
            return false;
        }
        ::chmod(QFile::encodeName(root + u'/' + name + QStringLiteral("key.pem")).constData(), 0644);
        return true;
    }

    // A certificate for localhost and 127.0.0.1 that the one made under `authority` signed.
    bool MakeSignedCertificate(QString& why, const QString& name, const QString& authority)
    {
        const QString prefix = root + u'/' + name;
        QProcess request;
        request.start(opensslBin_, {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                                    QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                                    QStringLiteral("-keyout"), prefix + QStringLiteral("key.pem"),
                                    QStringLiteral("-out"), prefix + QStringLiteral("request.pem")});
        QProcess sign;
        if (request.waitForFinished(30000) && request.exitCode() == 0) {
            sign.start(opensslBin_, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                     prefix + QStringLiteral("request.pem"), QStringLiteral("-CA"),
                                     root + u'/' + authority + QStringLiteral("cert.pem"), QStringLiteral("-CAkey"),
                                     root + u'/' + authority + QStringLiteral("key.pem"), QStringLiteral("-set_serial"),
                                     QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-copy_extensions"), QStringLiteral("copyall"),
                                     QStringLiteral("-out"), prefix + QStringLiteral("cert.pem")});
        }
        if (sign.state() == QProcess::NotRunning || !sign.waitForFinished(30000) || sign.exitCode() != 0) {
            why = QStringLiteral("openssl could not sign a certificate: ")
                  + QString::fromLocal8Bit(request.readAllStandardError() + sign.readAllStandardError());
            return false;
        }
        ::chmod(QFile::encodeName(prefix + QStringLiteral("key.pem")).constData(), 0644);
        return true;
    }

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QProcess dovecot_;
    QProcess tlsDovecot_;
    QProcess tlsRadicale_;
    QProcess radicale_;
    QString dovecotBin_;
    QString doveadmBin_;
    QString opensslBin_;
    QString dovecotConf_;
    QString busAddress_;
};

}  // namespace tw::test
