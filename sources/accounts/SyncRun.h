#pragma once

// What every download of an account shares: its bounds, how it reports progress and learns of a
// cancel, and what it came to.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class KJob;

namespace tw::accounts {

// How much a server may send before the program stops listening: a hostile or broken one must
// not fill the disk or the memory, nor keep a run waiting.
struct SyncLimits {
    qint64 maxItemBytes = 64LL * 1024 * 1024;  // one mail, event or card; larger ones are left out
    int maxFolders = 5000;  // folders or collections of one account
    int timeoutSeconds = 30;  // a server that says nothing for so long is given up
    int jobSeconds = 600;  // one request however busy the server is
    // One answer (a listing, a batch of mails): the libraries keep it whole in memory, and the
    // largest batch asked for is far below it.
    qint64 maxResponseBytes = 512LL * 1024 * 1024;
};

struct SyncContext {
    SyncLimits limits;
    std::optional<QDate> since;  // only mail and events from this day on; none: all
    // Where the download is: a text for the status line and a fraction of the account, 0..1.
    std::function<void(const QString&, double)> progress;
    std::function<bool()> cancelled;  // asked often; true stops the download cleanly

    void Report(const QString& text, double fraction) const
    {
        if (progress)
            progress(text, fraction);
    }
    bool Cancelled() const { return cancelled && cancelled(); }
};

struct SyncOutcome {
    enum class Failure { None, Unreachable, Login, Certificate, Cancelled, Other };
    Failure failure = Failure::None;
    QString why;  // for the user; never a password
    QString fingerprint;  // of a refused certificate: SHA-256, hex pairs separated by ":"
    QString pinKey;  // "host:port" the fingerprint is pinned under
    QByteArray certificate;  // that certificate (DER), for the user to accept
    QStringList warnings;  // what was left out of an update that went through

    bool Ok() const { return failure == Failure::None; }
};

enum class JobEnd { Done, Failed, TimedOut, Cancelled, TooLarge };

// Runs the job to its end in a local event loop; the caller keeps it (it is not deleted) and,
// after a time-out or a cancel, stops it. `why` says what went wrong, unless Done. `received`,
// where given, is asked often how many bytes the answer has brought so far: past the bound the
// job is left as TooLarge, and it is the caller's to end the connection.
JobEnd RunJob(KJob* job, const SyncContext& context, QString& why, const std::function<qint64()>& received = {});

}  // namespace tw::accounts
