#include "sources/accounts/DavSync.h"

#include "sources/accounts/ConnectionWatch.h"
#include "sources/accounts/CopyFolder.h"
#include "sources/accounts/PinnedTunnel.h"
#include "sources/accounts/SafeNames.h"
#include "sources/accounts/Tls.h"

#include <KDAV/DavCollectionsFetchJob>
#include <KDAV/DavError>
#include <KDAV/DavItemsFetchJob>
#include <KDAV/DavItemsListJob>
#include <KDAV/EtagCache>

#include <KConfig>
#include <KConfigGroup>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <map>
#include <memory>
#include <set>

namespace tw::accounts {

namespace {

const QString kFolderPrefix = QStringLiteral("dav-");
const QString kStateFile = QStringLiteral(".tidewell-dav");
constexpr int kFetchBatch = 50;

struct ItemState {
    QString etag;
    QString file;
};

// What the copy of one collection holds: the collection's tag and each item's ETag and file.
struct CopyState {
    QString ctag;
    std::map<QString, ItemState> items;  // by the item's path on the server
};

CopyState ReadCopy(const QString& dir)
{
    CopyState state;
    QFile file(dir + u'/' + kStateFile);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    const QJsonObject root = QJsonDocument::fromJson(file.read(64 * 1024 * 1024)).object();
    state.ctag = root.value(QStringLiteral("ctag")).toString();
    const QJsonObject items = root.value(QStringLiteral("items")).toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        const QString name = item.value(QStringLiteral("file")).toString();
        // The file is the copy's own name; anything else in the state is not followed.
        if (name.isEmpty() || name != SafeName(name) || !QFileInfo::exists(dir + u'/' + name))
            continue;
        state.items[it.key()] = {item.value(QStringLiteral("etag")).toString(), name};
    }
    return state;
}

QByteArray StateBytes(const CopyState& state)
{
    QJsonObject items;
    for (const auto& [path, item] : state.items)
        items.insert(path, QJsonObject{{QStringLiteral("etag"), item.etag}, {QStringLiteral("file"), item.file}});
    return QJsonDocument(QJsonObject{{QStringLiteral("ctag"), state.ctag}, {QStringLiteral("items"), items}})
        .toJson(QJsonDocument::Compact);
}

// The item's file: its last path segment made safe, with the suffix its kind needs; a digest
// of the whole path where two paths would share one.
QString ItemFileName(const QString& path, bool contacts, std::set<QString>& used)
{
    const QString suffix = contacts ? QStringLiteral(".vcf") : QStringLiteral(".ics");
    QString base = path.section(u'/', -1, -1, QString::SectionSkipEmpty);
    if (base.endsWith(suffix, Qt::CaseInsensitive))
        base.chop(suffix.size());
    QString name = SafeName(base) + suffix;
    if (used.count(name.toLower()))
        name = QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32))
               + suffix;
    used.insert(name.toLower());
    return name;
}

QString ItemPath(const KDAV::DavItem& item)
{
    return item.url().url().path();
}

// With the password in the address, as KDAV takes it; the address is never shown so.
QUrl WithPassword(QUrl url, const QString& password)
{
    url.setPassword(password);
    return url;
}

class DavDownload {
public:
    DavDownload(const Account& account, const QString& password, const QString& accountDir, const SyncContext& context)
        : account_(account), password_(password), accountDir_(accountDir), context_(context)
    {
    }
    SyncOutcome Run();
    bool CertificateTrusted(SyncOutcome& outcome);
    bool FindCollections(std::vector<KDAV::DavCollection>& found, SyncOutcome& outcome);

private:
    // Brings one collection's copy up to date; false leaves it as it was.
    bool SyncCollection(const KDAV::DavCollection& collection, const QString& dir, QString& why, JobEnd& end,
                        QStringList& warnings);
    bool ListItems(const KDAV::DavCollection& collection, bool inPeriod, KDAV::DavItem::List& items, QString& why,
                   JobEnd& end);
    JobEnd RunBounded(KJob* job, QString& why) const;
    QString ServerHostPort() const;
    // Where KDAV is sent, with the password: the server, or the tunnel to it.
    QUrl Address() const;
    // A certificate the tunnel refused during the download, in `outcome`.
    bool RefusedOnTheWay(SyncOutcome& outcome) const;

    const Account& account_;
    const QString& password_;
    const QString& accountDir_;
    const SyncContext& context_;
    std::unique_ptr<PinnedTunnel> tunnel_;  // for a server whose certificate is pinned
};

// Each answer is bounded on its own; past the bound the job's worker is cut off, since KIO
// would gather the rest however long it grows. So it is after a time-out or a cancel: a KDAV
// job cannot be stopped, and its worker would go on reading the answer.
JobEnd DavDownload::RunBounded(KJob* job, QString& why) const
{
    const quint64 before = BytesReadByProcess();
    const JobEnd end = RunJob(job, context_, why, [before] {
        const quint64 now = BytesReadByProcess();
        return now > before ? static_cast<qint64>(now - before) : qint64(0);
    });
    if (end == JobEnd::TooLarge || end == JobEnd::TimedOut || end == JobEnd::Cancelled)
        CutKioWorkers();
    return end;
}

// Whether KIO sends plain HTTP on through a proxy, as the desktop's network settings
// (kioslaverc) say: one given there, found by a script, or named by variables of the
// environment that are set.
bool KioUsesAProxy()
{
    const KConfig settings(QStringLiteral("kioslaverc"), KConfig::NoGlobals);
    const KConfigGroup proxy(&settings, "Proxy Settings");
    constexpr int kNoProxy = 0;
    constexpr int kFromEnvironment = 4;
    const int type = proxy.readEntry("ProxyType", kNoProxy);
    if (type == kNoProxy)
        return false;
    if (type != kFromEnvironment)
        return true;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"httpProxy", "socksProxy"}) {
        const QString variable = proxy.readEntry(key, QString());
        if (!variable.isEmpty() && !environment.value(variable).trimmed().isEmpty())
            return true;
    }
    return false;
}

SyncOutcome ClassifyFailure(JobEnd end, KJob* job, const QString& what, const QString& why)
{
    SyncOutcome outcome;
    outcome.why = what + why;
    const auto* dav = qobject_cast<KDAV::DavJobBase*>(job);
    const int code = dav ? dav->latestResponseCode() : 0;
    if (end == JobEnd::Cancelled)
        outcome.failure = SyncOutcome::Failure::Cancelled;
    else if (code == 401 || code == 403)
        outcome.failure = SyncOutcome::Failure::Login;
    else
        outcome.failure = SyncOutcome::Failure::Unreachable;
    return outcome;
}

// KIO checks the certificate in a worker process of its own, against the system's store alone,
// and refuses one that fails without saying why: a look of our own first tells the user the
// reason and the fingerprint. A certificate the user pinned for the account is reached through
// a tunnel of this process instead, which trusts it for this download alone.
bool DavDownload::CertificateTrusted(SyncOutcome& outcome)
{
    if (account_.dav.scheme() != QLatin1String("https"))
        return true;
    const QString host = account_.dav.host();
    const auto port = static_cast<quint16>(account_.dav.port(443));
    const QString hostPort = ServerHostPort();
    const int timeout = context_.limits.timeoutSeconds;
    CertificateCheck check = CheckCertificate(host, port, false, {}, timeout);
    if (!check.reached || check.errors.isEmpty())
        return true;  // a server not reached is KIO's to report
    const QList<QSslCertificate> pinned = PinnedFor(account_.pins, hostPort);
    if (pinned.contains(check.certificate)) {
        // Pinned: the host name and the dates count still, as they do for a mail server.
        check = CheckCertificate(host, port, false, pinned, timeout);
        if (check.reached && check.errors.isEmpty() && pinned.contains(check.certificate)) {
            // KIO would send the tunnel's plain HTTP to the proxy, which could ask for the
            // password and read it.
            if (KioUsesAProxy()) {
                outcome.failure = SyncOutcome::Failure::Other;
                outcome.why = QStringLiteral(
                                  "The server %1 has a pinned certificate and is read only without a proxy, "
                                  "but the desktop's network settings name one: through it the password would "
                                  "travel unencrypted.")
                                  .arg(hostPort);
                return false;
            }
            tunnel_ = std::make_unique<PinnedTunnel>(host, port, pinned, timeout);
            QString why;
            if (tunnel_->Listen(why))
                return true;
            outcome.failure = SyncOutcome::Failure::Other;
            outcome.why = why;
            return false;
        }
        if (!check.reached)
            return true;
    }
    outcome = CertificateRefusal(QStringLiteral("the server ") + hostPort, hostPort, check);
    return false;
}

QString DavDownload::ServerHostPort() const
{
    return account_.dav.host() + u':' + QString::number(account_.dav.port(443));
}

QUrl DavDownload::Address() const
{
    return WithPassword(tunnel_ ? tunnel_->Through(account_.dav) : account_.dav, password_);
}

bool DavDownload::RefusedOnTheWay(SyncOutcome& outcome) const
{
    if (!tunnel_ || !tunnel_->Refused())
        return false;
    const QStringList warnings = outcome.warnings;
    outcome =
        CertificateRefusal(QStringLiteral("the server ") + ServerHostPort(), ServerHostPort(), *tunnel_->Refused());
    outcome.warnings = warnings;
    return true;
}

bool DavDownload::FindCollections(std::vector<KDAV::DavCollection>& found, SyncOutcome& outcome)
{
    if (!CertificateTrusted(outcome))
        return false;
    const QUrl url = Address();
    const QString host = account_.dav.host();
    for (const KDAV::Protocol protocol : {KDAV::CalDav, KDAV::CardDav}) {
        auto job = std::make_unique<KDAV::DavCollectionsFetchJob>(KDAV::DavUrl(url, protocol));
        QString why;
        const JobEnd end = RunBounded(job.get(), why);
        if (end != JobEnd::Done) {
            if (end != JobEnd::Failed)
                job->kill(KJob::Quietly);
            outcome =
                ClassifyFailure(end, job.get(),
                                QStringLiteral("The calendars and address books of %1 could not be listed: ").arg(host),
                                why);
            if (outcome.failure == SyncOutcome::Failure::Login)
                outcome.why = QStringLiteral("The server %1 refused the user name or password of %2: %3")
                                  .arg(host, account_.dav.userName(), why);
            RefusedOnTheWay(outcome);
            return false;
        }
        for (const KDAV::DavCollection& collection : job->collections()) {
            if (static_cast<int>(found.size()) >= context_.limits.maxFolders) {
                outcome.warnings << QStringLiteral(
                                        "The server %1 lists more than %2 collections; only the first %2 are kept.")
                                        .arg(host)
                                        .arg(context_.limits.maxFolders);
                break;
            }
            found.push_back(collection);
        }
    }
    return true;
}

bool DavDownload::ListItems(const KDAV::DavCollection& collection, bool inPeriod, KDAV::DavItem::List& items,
                            QString& why, JobEnd& end)
{
    auto list = std::make_unique<KDAV::DavItemsListJob>(collection.url(), std::make_shared<KDAV::EtagCache>());
    if (inPeriod) {
        const QString start =
            QDateTime(*context_.since, QTime(0, 0), Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'hhmmss'Z'"));
        list->setTimeRange(start, QString());
    }
    end = RunBounded(list.get(), why);
    if (end != JobEnd::Done) {
        if (end != JobEnd::Failed)
            list->kill(KJob::Quietly);
        return false;
    }
    items = list->items();
    return true;
}

bool DavDownload::SyncCollection(const KDAV::DavCollection& collection, const QString& dir, QString& why, JobEnd& end,
                                 QStringList& warnings)
{
    const CopyState copy = ReadCopy(dir);
    if (!copy.ctag.isEmpty() && copy.ctag == collection.CTag())
        return true;  // nothing in it changed since the last download
    const bool contacts = collection.url().protocol() == KDAV::CardDav;
    const QString shown = collection.displayName().isEmpty() ? collection.url().url().path() : collection.displayName();

    KDAV::DavItem::List all;
    if (!ListItems(collection, false, all, why, end)) {
        why = QStringLiteral("The items of %1 could not be listed: %2").arg(shown, why);
        return false;
    }
    // Events are downloaded from the period on where the collection holds nothing else; tasks
    // and contacts whole. What is in the copy already is kept up to date in any case.
    std::set<QString> inPeriod;
    const bool onlyEvents = collection.contentTypes() == KDAV::DavCollection::ContentTypes(KDAV::DavCollection::Events);
    if (context_.since && onlyEvents) {
        KDAV::DavItem::List some;
        if (!ListItems(collection, true, some, why, end)) {
            why = QStringLiteral("The items of %1 could not be listed: %2").arg(shown, why);
            return false;
        }
        for (const KDAV::DavItem& item : some)
            inPeriod.insert(ItemPath(item));
    }

    CopyState next;
    next.ctag = collection.CTag();
    std::set<QString> used;
    QStringList fetch;
    std::map<QString, QString> fetchEtags;
    for (const KDAV::DavItem& item : all) {
        const QString path = ItemPath(item);
        const auto had = copy.items.find(path);
        if (had != copy.items.end() && had->second.etag == item.etag()) {
            next.items[path] = had->second;
            used.insert(had->second.file.toLower());
        } else if (had != copy.items.end() || !context_.since || !onlyEvents || inPeriod.count(path)) {
            fetch << item.url().url().toString();
            fetchEtags[path] = item.etag();
        }
    }

    FolderUpdate update(dir, accountDir_ + QStringLiteral("/.staging"));
    if (!update.Begin(why))
        return false;
    bool written = update.Write(QStringLiteral("displayname"), shown.toUtf8() + '\n');
    for (const auto& [path, item] : next.items)
        written = written && update.Keep(item.file, item.file);
    for (qsizetype from = 0; from < fetch.size() && written; from += kFetchBatch) {
        auto job = std::make_unique<KDAV::DavItemsFetchJob>(collection.url(), fetch.mid(from, kFetchBatch));
        end = RunBounded(job.get(), why);
        if (end != JobEnd::Done) {
            if (end != JobEnd::Failed)
                job->kill(KJob::Quietly);
            why = QStringLiteral("The items of %1 could not be downloaded: %2").arg(shown, why);
            return false;
        }
        for (const KDAV::DavItem& item : job->items()) {
            const QString path = ItemPath(item);
            if (!fetchEtags.count(path))
                continue;  // not asked for
            if (item.data().size() > context_.limits.maxItemBytes) {
                warnings << QStringLiteral("An item of %1 bytes in %2 is larger than %3 bytes and was not downloaded.")
                                .arg(item.data().size())
                                .arg(shown)
                                .arg(context_.limits.maxItemBytes);
                continue;
            }
            const QString name = ItemFileName(path, contacts, used);
            written = written && update.Write(name, item.data());
            next.items[path] = {item.etag().isEmpty() ? fetchEtags[path] : item.etag(), name};
        }
        context_.Report(QStringLiteral("Downloading %1: %2 of %3 items")
                            .arg(shown)
                            .arg(std::min<qsizetype>(fetch.size(), from + kFetchBatch))
                            .arg(fetch.size()),
                        -1);
    }
    written = written && update.Write(kStateFile, StateBytes(next));
    if (!written) {
        why = QStringLiteral("The copy of %1 could not be written.").arg(shown);
        return false;
    }
    return update.Commit(why);
}

SyncOutcome DavDownload::Run()
{
    SyncOutcome outcome;
    // The settings may have been edited by hand: without TLS only to this computer.
    if (account_.dav.scheme() != QLatin1String("https") && !IsLoopback(account_.dav.host())) {
        outcome.failure = SyncOutcome::Failure::Other;
        outcome.why = QStringLiteral("The address %1 has no TLS: http:// is taken only for this computer.")
                          .arg(account_.dav.toDisplayString());
        return outcome;
    }
    std::vector<KDAV::DavCollection> collections;
    if (!FindCollections(collections, outcome))
        return outcome;
    QStringList kept;
    for (size_t i = 0; i < collections.size(); ++i) {
        const KDAV::DavCollection& collection = collections[i];
        const QString name = kFolderPrefix + SafeName(collection.url().url().path());
        if (kept.contains(name))
            continue;  // a collection both protocols found
        kept << name;
        context_.Report(QStringLiteral("Downloading %1 of %2").arg(collection.displayName(), account_.name),
                        static_cast<double>(i) / collections.size());
        QString why;
        JobEnd end = JobEnd::Done;
        if (SyncCollection(collection, accountDir_ + u'/' + name, why, end, outcome.warnings))
            continue;
        if (RefusedOnTheWay(outcome))
            return outcome;  // the server now shows another certificate: the rest keep their copy
        if (end == JobEnd::Cancelled || end == JobEnd::TimedOut || end == JobEnd::TooLarge) {
            outcome.failure =
                end == JobEnd::Cancelled ? SyncOutcome::Failure::Cancelled : SyncOutcome::Failure::Unreachable;
            outcome.why = why;
            return outcome;
        }
        outcome.warnings << why;
    }
    for (const QString& name : QDir(accountDir_).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.startsWith(kFolderPrefix) && !kept.contains(name))
            RemoveCopyDir(accountDir_ + u'/' + name);
    RemoveCopyDir(accountDir_ + QStringLiteral("/.staging"));
    return outcome;
}

}  // namespace

SyncOutcome SyncDav(const Account& account, const QString& password, const QString& accountDir,
                    const SyncContext& context)
{
    return DavDownload(account, password, accountDir, context).Run();
}

SyncOutcome TestDav(const Account& account, const QString& password, const SyncContext& context, int& collections)
{
    SyncOutcome outcome;
    std::vector<KDAV::DavCollection> found;
    if (DavDownload(account, password, QString(), context).FindCollections(found, outcome))
        collections = static_cast<int>(found.size());
    return outcome;
}

}  // namespace tw::accounts
