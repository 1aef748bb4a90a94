/*
 * Makes an asynchronous KJob look like a blocking call with a time limit, a cancel and a size
 * limit. A local event loop runs until the job reports its result, the deadline fires or the poll
 * timer finds a reason to stop; the outcome is then settled and put into words. The job is not
 * killed here, so after any end but Done or Failed it may still be running.
 */
#include "sources/accounts/SyncRun.h"

#include <KJob>
#include <QEventLoop>
#include <QTimer>

namespace tw::accounts {

JobEnd RunJob(KJob* job, const SyncContext& context, QString& why, const std::function<qint64()>& received)
{
    // By default a KJob deletes itself once finished, but error() and errorString() are read after
    // that.
    job->setAutoDelete(false);
    if (context.Cancelled()) {
        why = QStringLiteral("The download was cancelled.");
        return JobEnd::Cancelled;
    }
    QEventLoop loop;
    JobEnd end = JobEnd::Done;
    bool finished = false;
    QObject::connect(job, &KJob::result, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        end = JobEnd::TimedOut;
        loop.quit();
    });
    deadline.start(context.limits.jobSeconds * 1000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (context.Cancelled()) {
            end = JobEnd::Cancelled;
            loop.quit();
        } else if (received && received() > context.limits.maxResponseBytes) {
            end = JobEnd::TooLarge;
            loop.quit();
        }
    });
    // Often enough that an answer arriving as fast as this computer reads stops well short of
    // what one buffer can hold.
    poll.start(received ? 20 : 100);
    job->start();
    // A job may finish inside start(); quit() has no effect on a loop not yet running, so exec()
    // would then wait for a result already given.
    if (!finished)
        loop.exec();
    QObject::disconnect(job, &KJob::result, &loop, nullptr);
    // A result that arrived counts even if a limit was hit just before the loop ended.
    if (finished)
        end = job->error() == 0 ? JobEnd::Done : JobEnd::Failed;
    else if (end == JobEnd::Done)
        end = JobEnd::Cancelled;  // the program is ending: every event loop was told to leave
    switch (end) {
    case JobEnd::Done:
        break;
    case JobEnd::Failed:
        why = job->errorString();
        break;
    case JobEnd::TimedOut:
        why = QStringLiteral("The server did not finish answering within %1 seconds.").arg(context.limits.jobSeconds);
        break;
    case JobEnd::Cancelled:
        why = QStringLiteral("The download was cancelled.");
        break;
    case JobEnd::TooLarge:
        why = QStringLiteral("The server sent more than %1 bytes in one answer, so the connection was ended.")
                  .arg(context.limits.maxResponseBytes);
        break;
    }
    return end;
}

}  // namespace tw::accounts
