/*
 * Turns the asynchronous jobs of QtKeychain into plain calls that return once the secret store has
 * answered. Each public function builds its job with MakeJob, keyed by the account, and hands it
 * to Finish, which runs it and translates the library's error into a SecretResult. Only a
 * successful read brings a password back.
 */
#include "sources/accounts/Secrets.h"

#include <QEventLoop>
#include <qt5keychain/keychain.h>

#include <memory>

namespace tw::accounts {

namespace {

const QString kService = QStringLiteral("Tidewell");

SecretResult Finish(QKeychain::Job& job)
{
    // The connection is made before start(), so the end of the job cannot be missed; the loop then
    // keeps the caller waiting while events are still handled.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    SecretResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = SecretResult::Status::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = SecretResult::Status::NotFound;
        result.why = QStringLiteral("The secret store holds no password for this account.");
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // Without a session bus or a Secret Service on it there is nowhere to keep a password.
        result.status = SecretResult::Status::NoStore;
        result.why = job.errorString();
        break;
    default:
        result.status = SecretResult::Status::Failed;
        result.why = job.errorString();
        break;
    }
    return result;
}

template <typename JobType>
std::unique_ptr<JobType> MakeJob(const QString& account)
{
    auto job = std::make_unique<JobType>(kService);
    // The unique_ptr owns the job: with auto-delete on it would be deleted twice, and Finish reads
    // its error after it has finished.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // a password is never written to a plain file instead
    job->setKey(account);
    return job;
}

}  // namespace

SecretResult ReadPassword(const QString& account)
{
    auto job = MakeJob<QKeychain::ReadPasswordJob>(account);
    SecretResult result = Finish(*job);
    if (result.status == SecretResult::Status::Ok)
        result.password = job->textData();
    return result;
}

SecretResult WritePassword(const QString& account, const QString& password)
{
    auto job = MakeJob<QKeychain::WritePasswordJob>(account);
    job->setTextData(password);
    return Finish(*job);
}

SecretResult DeletePassword(const QString& account)
{
    // The temporary job lives until the end of the full expression, so it outlasts the call of
    // Finish.
    return Finish(*MakeJob<QKeychain::DeletePasswordJob>(account));
}

}  // namespace tw::accounts
