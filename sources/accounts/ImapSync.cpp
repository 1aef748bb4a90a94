/*
 * Keeps one local mail directory per IMAP mailbox in step with the server, or just logs in and
 * counts the mailboxes. SyncImap logs in, lists the mailboxes, syncs them one after another over a
 * single connection and then removes the copies of those no longer listed. A copied mail is known
 * by its file name alone, which carries its UID, the UIDVALIDITY and its flags; MailFileName
 * writes such names and ParseMailFileName reads them back. A changed mailbox is put together
 * through FolderUpdate in a staging directory and committed as the last step. The jobs run through
 * ImapConnection::Run, which waits for them and bounds their answers.
 */
#include "sources/accounts/ImapSync.h"

#include "sources/accounts/ConnectionWatch.h"
#include "sources/accounts/CopyFolder.h"
#include "sources/accounts/SafeNames.h"
#include "sources/accounts/Tls.h"

#include <KIMAP/CapabilitiesJob>
#include <KIMAP/FetchJob>
#include <KIMAP/ListJob>
#include <KIMAP/LoginJob>
#include <KIMAP/LogoutJob>
#include <KIMAP/SearchJob>
#include <KIMAP/SelectJob>
#include <KIMAP/Session>
#include <KMime/Message>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tw::accounts {

namespace {

const QString kFolderPrefix = QStringLiteral("imap-");
// Its first line holds the UIDVALIDITY that the files beside it belong to.
const QString kStateFile = QStringLiteral(".tidewell-imap");
// Mails asked for in one FETCH: few enough that a batch in memory stays small.
constexpr int kFetchBatch = 25;

struct Mailbox {
    QString name;  // as the server names it
    QString shown;  // with "/" between the levels
};

// What the copy of one folder holds: its UIDVALIDITY and each mail's file by UID.
struct CopyState {
    // Stays -1 without a state file; no real UIDVALIDITY is negative, so such a folder counts as
    // new.
    qint64 uidValidity = -1;
    std::map<qint64, QString> files;  // uid -> cur/NAME or new/NAME
};

// Rebuilds the state from the directory itself. Files with foreign names or another UIDVALIDITY
// are passed over, so the next update does not carry them along. Should a UID turn up in both
// directories, the file in new/ wins, being read later.
CopyState ReadCopy(const QString& dir)
{
    CopyState state;
    QFile file(dir + u'/' + kStateFile);
    if (file.open(QIODevice::ReadOnly))
        state.uidValidity = QString::fromLatin1(file.readLine(64)).trimmed().toLongLong();
    for (const QString& sub : {QStringLiteral("cur"), QStringLiteral("new")}) {
        for (const QString& name : QDir(dir + u'/' + sub).entryList(QDir::Files)) {
            qint64 uid = 0;
            qint64 validity = 0;
            if (ParseMailFileName(name, uid, validity) && validity == state.uidValidity)
                state.files[uid] = sub + u'/' + name;
        }
    }
    return state;
}

// Other flags, such as keywords, have no letter here, so a change to them alone leaves the file
// name as it is and causes no update. The fixed order matters: SyncMailbox compares whole names,
// and the same flags must give the same letters however the server orders them, so \Seen with
// \Flagged is "FS" either way.
QString Flags(const QList<QByteArray>& flags)
{
    // Maildir's letters, in ASCII order.
    QString letters;
    const auto has = [&flags](const char* flag) {
        return std::any_of(flags.begin(), flags.end(),
                           [flag](const QByteArray& f) { return f.compare(flag, Qt::CaseInsensitive) == 0; });
    };
    if (has("\\Draft"))
        letters += u'D';
    if (has("\\Flagged"))
        letters += u'F';
    if (has("\\Answered"))
        letters += u'R';
    if (has("\\Seen"))
        letters += u'S';
    if (has("\\Deleted"))
        letters += u'T';
    return letters;
}

class ImapConnection {
public:
    ImapConnection(const Account& account, const SyncContext& context) : account_(account), context_(context) {}
    ~ImapConnection()
    {
        if (session_)
            session_->close();
        delete session_;
    }

    SyncOutcome Login(const QString& password);
    bool Connected() const { return session_ && session_->state() != KIMAP::Session::Disconnected; }
    bool ListMailboxes(std::vector<Mailbox>& boxes, SyncOutcome& outcome);
    // Brings one folder's copy up to date; false (why in `why`) leaves it as it was.
    bool SyncMailbox(const Mailbox& box, const QString& dir, const QString& stagingRoot, QStringList& warnings,
                     QString& why, JobEnd& end);

private:
    template <typename JobType>
    JobEnd Run(JobType* job, QString& why)
    {
        if (!watch_)
            return RunJob(job, context_, why);
        // Each answer is bounded on its own; an endless one is cut at the socket, where KIMAP's
        // reading thread would otherwise wait for the rest of a literal.
        const quint64 before = watch_->Received();
        // The watch counts for the whole connection, so the count from before the job is taken
        // off: 5000 then and 5600 now make 600 bytes for this answer. The comparison comes first
        // because the unsigned difference would otherwise wrap to a huge number.
        const JobEnd end = RunJob(job, context_, why, [this, before] {
            const quint64 now = watch_->Received();
            return now > before ? static_cast<qint64>(now - before) : qint64(0);
        });
        if (end == JobEnd::TooLarge)
            watch_->Cut();
        return end;
    }
    bool FetchFlags(const QString& box, int count, std::map<qint64, QList<QByteArray>>& flags, QString& why,
                    JobEnd& end);

    const Account& account_;
    const SyncContext& context_;
    KIMAP::Session* session_ = nullptr;
    std::optional<ConnectionWatch> watch_;
};

SyncOutcome ImapConnection::Login(const QString& password)
{
    SyncOutcome outcome;
    const QString host = account_.imap.host();
    const bool implicitTls = account_.imap.scheme() == QLatin1String("imaps");
    // A URL without a port gets the standard one, 993 for imaps and 143 for imap.
    const quint16 port = static_cast<quint16>(account_.imap.port(implicitTls ? 993 : 143));
    const QString hostPort = host + u':' + QString::number(port);
    // ConnectionsTo is asked before the session exists, so its result cannot include the
    // connection the session is about to open.
    watch_.emplace(port, ConnectionsTo(port));
    session_ = new KIMAP::Session(host, port);
    session_->setTimeout(context_.limits.timeoutSeconds);

    KIMAP::LoginJob::EncryptionMode mode = implicitTls ? KIMAP::LoginJob::SSLorTLS : KIMAP::LoginJob::STARTTLS;
    QString why;
    if (!implicitTls) {
        // A server on this computer may speak without TLS; any other must offer STARTTLS.
        auto* caps = new KIMAP::CapabilitiesJob(session_);
        const JobEnd end = Run(caps, why);
        if (end != JobEnd::Done) {
            outcome.failure =
                end == JobEnd::Cancelled ? SyncOutcome::Failure::Cancelled : SyncOutcome::Failure::Unreachable;
            outcome.why = QStringLiteral("The mail server %1 could not be reached: %2").arg(hostPort, why);
            return outcome;
        }
        const bool startTls = caps->capabilities().contains(QStringLiteral("STARTTLS"), Qt::CaseInsensitive);
        if (!startTls && !IsLoopback(host)) {
            outcome.failure = SyncOutcome::Failure::Other;
            outcome.why =
                QStringLiteral(
                    "The mail server %1 offers no STARTTLS; without TLS the program connects only to this computer.")
                    .arg(hostPort);
            return outcome;
        }
        // Only a loopback host gets this far without STARTTLS; the check above has returned for
        // the others.
        if (!startTls)
            mode = KIMAP::LoginJob::Unencrypted;
    }
    auto* login = new KIMAP::LoginJob(session_);
    login->setUserName(account_.imap.userName());
    login->setPassword(password);
    login->setEncryptionMode(mode);
    login->setAuthenticationMode(KIMAP::LoginJob::Plain);
    // The order of the tests below matters. A cancel comes first, then a refused certificate,
    // which could otherwise pass for an unreachable server, then a lost connection or a timeout.
    // Only what is left is reported as a refused user name or password.
    const JobEnd end = Run(login, why);
    if (end == JobEnd::Done)
        return outcome;
    if (end == JobEnd::Cancelled) {
        outcome.failure = SyncOutcome::Failure::Cancelled;
        outcome.why = why;
        return outcome;
    }
    if (mode != KIMAP::LoginJob::Unencrypted) {
        // KIMAP refuses a certificate without saying why; a look of our own tells the user.
        const CertificateCheck check = CheckCertificate(host, port, !implicitTls, PinnedFor(account_.pins, hostPort),
                                                        context_.limits.timeoutSeconds);
        if (check.reached && !check.errors.isEmpty())
            return CertificateRefusal(QStringLiteral("the mail server ") + hostPort, hostPort, check);
    }
    if (login->error() == KIMAP::LoginJob::ERR_COULD_NOT_CONNECT || end == JobEnd::TimedOut
        || session_->state() == KIMAP::Session::Disconnected) {
        outcome.failure = SyncOutcome::Failure::Unreachable;
        outcome.why = QStringLiteral("The mail server %1 could not be reached: %2").arg(hostPort, why);
        return outcome;
    }
    outcome.failure = SyncOutcome::Failure::Login;
    outcome.why = QStringLiteral("The mail server %1 refused the user name or password of %2: %3")
                      .arg(hostPort, account_.imap.userName(), why);
    return outcome;
}

bool ImapConnection::ListMailboxes(std::vector<Mailbox>& boxes, SyncOutcome& outcome)
{
    auto* list = new KIMAP::ListJob(session_);
    // Without this option KIMAP lists only the folders the user has subscribed to.
    list->setOption(KIMAP::ListJob::IncludeUnsubscribed);
    bool tooMany = false;
    QObject::connect(list, &KIMAP::ListJob::mailBoxesReceived, list,
                     [&](const QList<KIMAP::MailBoxDescriptor>& descriptors, const QList<QList<QByteArray>>& flags) {
                         for (qsizetype i = 0; i < descriptors.size(); ++i) {
                             // value() gives an empty list when there are no flags for this index,
                             // and the folder then counts as selectable.
                             const QList<QByteArray>& boxFlags = flags.value(i);
                             const bool selectable =
                                 std::none_of(boxFlags.begin(), boxFlags.end(), [](const QByteArray& f) {
                                     return f.compare("\\Noselect", Qt::CaseInsensitive) == 0
                                            || f.compare("\\NonExistent", Qt::CaseInsensitive) == 0;
                                 });
                             if (!selectable)
                                 continue;
                             // Only selectable folders count towards the limit. The listing runs
                             // on to its end; the folders beyond it are dropped and mentioned in
                             // one warning.
                             if (static_cast<int>(boxes.size()) >= context_.limits.maxFolders) {
                                 tooMany = true;
                                 continue;
                             }
                             // With "." as separator, "Lists.Qt" is shown as "Lists/Qt". The
                             // server's own name is kept beside it, because selecting the mailbox
                             // needs it unchanged.
                             QString shown = descriptors.at(i).name;
                             if (!descriptors.at(i).separator.isNull() && descriptors.at(i).separator != u'/')
                                 shown.replace(descriptors.at(i).separator, u'/');
                             boxes.push_back({descriptors.at(i).name, shown});
                         }
                     });
    QString why;
    const JobEnd end = Run(list, why);
    if (end != JobEnd::Done) {
        outcome.failure =
            end == JobEnd::Cancelled ? SyncOutcome::Failure::Cancelled : SyncOutcome::Failure::Unreachable;
        outcome.why =
            QStringLiteral("The folders of the mail server %1 could not be listed: %2").arg(account_.imap.host(), why);
        return false;
    }
    if (tooMany)
        outcome.warnings << QStringLiteral("The mail server %1 lists more than %2 folders; only the first %2 are kept.")
                                .arg(account_.imap.host())
                                .arg(context_.limits.maxFolders);
    return true;
}

// Collects the flags of every mail in the selected mailbox. The keys of the map matter as much as
// the values: SyncMailbox takes them as the list of mails that still exist. An empty mailbox
// succeeds without a request and leaves `end` as it was, since 1:* would name no mail there.
bool ImapConnection::FetchFlags(const QString& box, int count, std::map<qint64, QList<QByteArray>>& flags, QString& why,
                                JobEnd& end)
{
    if (count <= 0)
        return true;
    auto* fetch = new KIMAP::FetchJob(session_);
    fetch->setSequenceSet(KIMAP::ImapSet(1, 0));  // 1:*
    KIMAP::FetchJob::FetchScope scope;
    scope.mode = KIMAP::FetchJob::FetchScope::Flags;
    fetch->setScope(scope);
    QObject::connect(fetch, &KIMAP::FetchJob::messagesAvailable, fetch,
                     [&flags](const QMap<qint64, KIMAP::Message>& messages) {
                         for (const KIMAP::Message& message : messages)
                             flags[message.uid] = message.flags;
                     });
    end = Run(fetch, why);
    if (end != JobEnd::Done)
        why = QStringLiteral("The mails of %1 could not be listed: %2").arg(box, why);
    return end == JobEnd::Done;
}

KIMAP::ImapSet UidSet(const std::vector<qint64>& uids)
{
    KIMAP::ImapSet set;
    for (const qint64 uid : uids)
        set.add(uid);
    return set;
}

// Works in two halves. The first compares the server's UIDs and flags with the copy and returns
// early when nothing differs. The second builds the folder anew in staging, from the files that
// are kept and the mails still missing. On failure `end` tells SyncImap how the last job ended;
// when only the local writing failed it is still Done, so SyncImap can go on with the next folder.
bool ImapConnection::SyncMailbox(const Mailbox& box, const QString& dir, const QString& stagingRoot,
                                 QStringList& warnings, QString& why, JobEnd& end)
{
    auto* select = new KIMAP::SelectJob(session_);
    select->setMailBox(box.name);
    select->setOpenReadOnly(true);  // EXAMINE: reading never changes a flag on the server
    end = Run(select, why);
    if (end != JobEnd::Done) {
        why = QStringLiteral("The folder %1 could not be opened: %2").arg(box.shown, why);
        return false;
    }
    const qint64 uidValidity = select->uidValidity();
    std::map<qint64, QList<QByteArray>> serverFlags;
    if (!FetchFlags(box.shown, select->messageCount(), serverFlags, why, end))
        return false;

    // Only the mails the profiles' periods can reach are downloaded; those already in the copy stay.
    std::set<qint64> wanted;
    // IMAP's SINCE goes by the day the server received a mail, not by its Date header. An empty
    // mailbox needs no search.
    if (context_.since && !serverFlags.empty()) {
        auto* search = new KIMAP::SearchJob(session_);
        search->setUidBased(true);
        search->setTerm(KIMAP::Term(KIMAP::Term::Since, *context_.since));
        end = Run(search, why);
        if (end != JobEnd::Done) {
            why = QStringLiteral("The folder %1 could not be searched: %2").arg(box.shown, why);
            return false;
        }
        // A mail that arrived after the flags were fetched may be among the results. Its flags are
        // not known, so it is left for the next run.
        for (const qint64 uid : search->results())
            if (serverFlags.count(uid))
                wanted.insert(uid);
    } else {
        for (const auto& [uid, flags] : serverFlags)
            wanted.insert(uid);
    }

    CopyState copy = ReadCopy(dir);
    // A new UIDVALIDITY makes every UID name another mail: nothing of the copy is kept.
    if (copy.uidValidity != uidValidity)
        copy.files.clear();
    // Suppose the server has mails 1 to 5, the period reaches 3 to 5 and the copy holds 1 and 3.
    // Then 4 and 5 are missing, and 1 stays although the period no longer reaches it.
    std::vector<qint64> missing;
    for (const qint64 uid : wanted)
        if (!copy.files.count(uid))
            missing.push_back(uid);
    // A missing displayname also counts as a change, so a mailbox without any mails still gets its
    // directory on the first run.
    bool changed = copy.uidValidity != uidValidity || !QFileInfo::exists(dir + QStringLiteral("/displayname"));
    for (const auto& [uid, file] : copy.files) {
        const auto flags = serverFlags.find(uid);
        // Comparing the whole path catches more than flags: a file in new/ never equals a path in
        // cur/, so the update moves it there.
        if (flags == serverFlags.end()
            || file != QStringLiteral("cur/") + MailFileName(uid, uidValidity, flags->second))
            changed = true;  // expunged, or its flags changed
    }
    if (!changed && missing.empty())
        return true;

    FolderUpdate update(dir, stagingRoot);
    if (!update.Begin(why) || !update.MakeDir(QStringLiteral("cur")) || !update.MakeDir(QStringLiteral("new"))
        || !update.MakeDir(QStringLiteral("tmp"))) {
        why = QStringLiteral("The copy of %1 could not be written.").arg(box.shown);
        return false;
    }
    // `written` gathers the result of all local writes. Since each one is joined with &&, nothing
    // more is written after the first failure, and the update ends without a commit.
    bool written = update.Write(QStringLiteral("displayname"), box.shown.toUtf8() + '\n')
                   && update.Write(kStateFile, QByteArray::number(uidValidity) + '\n');
    // An expunged mail leaves the copy simply by not being carried over. The others are kept under
    // a name made from their present flags, without being downloaded again.
    for (const auto& [uid, file] : copy.files) {
        const auto flags = serverFlags.find(uid);
        if (flags != serverFlags.end())
            written =
                written && update.Keep(file, QStringLiteral("cur/") + MailFileName(uid, uidValidity, flags->second));
    }

    // The sizes first, so that a mail too large for the copy is never asked for.
    std::map<qint64, qint64> sizes;
    if (!missing.empty()) {
        auto* headers = new KIMAP::FetchJob(session_);
        headers->setUidBased(true);
        headers->setSequenceSet(UidSet(missing));
        KIMAP::FetchJob::FetchScope scope;
        scope.mode = KIMAP::FetchJob::FetchScope::Headers;
        headers->setScope(scope);
        QObject::connect(headers, &KIMAP::FetchJob::messagesAvailable, headers,
                         [&sizes](const QMap<qint64, KIMAP::Message>& messages) {
                             for (const KIMAP::Message& message : messages)
                                 sizes[message.uid] = message.size;
                         });
        end = Run(headers, why);
        if (end != JobEnd::Done) {
            why = QStringLiteral("The mails of %1 could not be listed: %2").arg(box.shown, why);
            return false;
        }
    }
    std::vector<qint64> fetch;
    for (const qint64 uid : missing) {
        // A UID the server sent no size for reads as 0 and goes on to the download. A mail that is
        // too large is not recorded in the copy, so a later run with the same limit finds it
        // missing and warns again.
        if (sizes[uid] > context_.limits.maxItemBytes)
            warnings << QStringLiteral(
                            "A mail of %1 bytes in the folder %2 is larger than %3 bytes and was not downloaded.")
                            .arg(sizes[uid])
                            .arg(box.shown)
                            .arg(context_.limits.maxItemBytes);
        else
            fetch.push_back(uid);
    }
    // With 60 mails the batches start at 0, 25 and 50, and the last holds 10; min() keeps its end
    // inside the vector.
    for (size_t from = 0; from < fetch.size() && written; from += kFetchBatch) {
        const std::vector<qint64> batch(fetch.begin() + static_cast<std::ptrdiff_t>(from),
                                        fetch.begin()
                                            + static_cast<std::ptrdiff_t>(std::min(fetch.size(), from + kFetchBatch)));
        auto* bodies = new KIMAP::FetchJob(session_);
        bodies->setUidBased(true);
        bodies->setSequenceSet(UidSet(batch));
        KIMAP::FetchJob::FetchScope scope;
        scope.mode = KIMAP::FetchJob::FetchScope::Full;
        bodies->setScope(scope);
        QObject::connect(bodies, &KIMAP::FetchJob::messagesAvailable, bodies,
                         [&](const QMap<qint64, KIMAP::Message>& messages) {
                             for (const KIMAP::Message& message : messages) {
                                 const auto flags = serverFlags.find(message.uid);
                                 // A mail that came without content, or whose flags are unknown,
                                 // cannot be filed. It stays missing from the copy, so a later run
                                 // that wants it asks for it again.
                                 if (!message.message || flags == serverFlags.end())
                                     continue;
                                 // Unread mails go to cur/ as well; that they are unread shows in
                                 // the name by the absence of the letter S.
                                 written = written
                                           && update.Write(QStringLiteral("cur/")
                                                               + MailFileName(message.uid, uidValidity, flags->second),
                                                           message.message->encodedContent());
                             }
                         });
        end = Run(bodies, why);
        if (end != JobEnd::Done) {
            why = QStringLiteral("The mails of %1 could not be downloaded: %2").arg(box.shown, why);
            return false;
        }
        context_.Report(QStringLiteral("Downloading %1: %2 of %3 mails")
                            .arg(box.shown)
                            .arg(std::min(fetch.size(), from + kFetchBatch))
                            .arg(fetch.size()),
                        -1);
    }
    // This has to come before the commit, which would otherwise put an incomplete folder in the
    // place of the old copy.
    if (!written) {
        why = QStringLiteral("The copy of %1 could not be written.").arg(box.shown);
        return false;
    }
    return update.Commit(why);
}

}  // namespace

// UID 42 under UIDVALIDITY 7 with \Seen gives "42.7.tidewell:2,S". ReadCopy depends on this form,
// so a change here needs the same change in ParseMailFileName, or the mails already copied would
// no longer be recognised.
QString MailFileName(qint64 uid, qint64 uidValidity, const QList<QByteArray>& flags)
{
    return QStringLiteral("%1.%2.tidewell:2,").arg(uid).arg(uidValidity) + Flags(flags);
}

// The part from ":2," on is optional, so "42.7.tidewell" is accepted too. The numbers are set only
// when the name matches; otherwise the caller's values stay as they were.
bool ParseMailFileName(const QString& name, qint64& uid, qint64& uidValidity)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\.(\\d+)\\.tidewell(:2,[A-Za-z]*)?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return false;
    uid = match.captured(1).toLongLong();
    uidValidity = match.captured(2).toLongLong();
    return true;
}

// Most trouble with a single folder becomes a warning and the next folder follows. A cancel, a
// timeout, an answer that is too large or a lost connection ends the whole run, and the folders
// synced before it keep their new state.
SyncOutcome SyncImap(const Account& account, const QString& password, const QString& accountDir,
                     const SyncContext& context)
{
    const QString host = account.imap.host();
    const bool implicitTls = account.imap.scheme() == QLatin1String("imaps");
    const QString hostPort = host + u':' + QString::number(account.imap.port(implicitTls ? 993 : 143));
    // Declared before the connection, so it is there when the session connects and is destroyed
    // only after the connection is gone.
    const PinnedTrust trust(PinnedFor(account.pins, hostPort));
    ImapConnection connection(account, context);
    SyncOutcome outcome = connection.Login(password);
    if (!outcome.Ok())
        return outcome;
    std::vector<Mailbox> boxes;
    if (!connection.ListMailboxes(boxes, outcome))
        return outcome;

    const QString stagingRoot = accountDir + QStringLiteral("/.staging");
    QStringList kept;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Mailbox& box = boxes[i];
        const QString name = kFolderPrefix + SafeName(box.name);
        // Noted before the sync is tried: a folder that then fails with a warning is still on the
        // server, and its old copy must survive the removal below.
        kept << name;
        context.Report(QStringLiteral("Downloading %1 of %2").arg(box.shown, account.name),
                       static_cast<double>(i) / boxes.size());
        QString why;
        JobEnd end = JobEnd::Done;
        if (connection.SyncMailbox(box, accountDir + u'/' + name, stagingRoot, outcome.warnings, why, end))
            continue;
        if (end == JobEnd::Cancelled) {
            outcome.failure = SyncOutcome::Failure::Cancelled;
            outcome.why = why;
            return outcome;
        }
        // Going on would only make every remaining folder fail or wait for the timeout in its
        // turn.
        if (end == JobEnd::TimedOut || end == JobEnd::TooLarge || !connection.Connected()) {
            // The connection is gone or the server stopped answering: the rest keep their copy.
            outcome.failure = SyncOutcome::Failure::Unreachable;
            outcome.why = why;
            return outcome;
        }
        outcome.warnings << why;
    }
    // Folders the server no longer has leave the copy too.
    for (const QString& name : QDir(accountDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.startsWith(kFolderPrefix) && !kept.contains(name))
            RemoveCopyDir(accountDir + u'/' + name);
    // Reached only when the whole list has been gone through. The early returns above skip this
    // clean-up and the removal of folders before it, so an interrupted run deletes no folder's
    // copy.
    RemoveCopyDir(stagingRoot);
    return outcome;
}

}  // namespace tw::accounts

namespace tw::accounts {

// Opens no mailbox and writes nothing to disk itself. `folders` is set only when both the login
// and the listing succeed, and it counts no more than the limit on folders lets through.
SyncOutcome TestImap(const Account& account, const QString& password, const SyncContext& context, int& folders)
{
    const bool implicitTls = account.imap.scheme() == QLatin1String("imaps");
    const PinnedTrust trust(PinnedFor(account.pins, account.imap.host() + u':'
                                                        + QString::number(account.imap.port(implicitTls ? 993 : 143))));
    ImapConnection connection(account, context);
    SyncOutcome outcome = connection.Login(password);
    std::vector<Mailbox> boxes;
    if (outcome.Ok() && connection.ListMailboxes(boxes, outcome))
        folders = static_cast<int>(boxes.size());
    return outcome;
}

}  // namespace tw::accounts
