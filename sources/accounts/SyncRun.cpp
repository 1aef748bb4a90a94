#include "sources/accounts/SyncRun.h"

#include <KJob>
#include <QEventLoop>
#include <QTimer>

namespace tw::accounts {

JobEnd RunJob(KJob* job, const SyncContext& context, QString& why)
{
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
        }
    });
    poll.start(100);
    job->start();
    if (!finished)
        loop.exec();
    QObject::disconnect(job, &KJob::result, &loop, nullptr);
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
    }
    return end;
}

}  // namespace tw::accounts
