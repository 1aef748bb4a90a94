#include "TermClose.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw {

namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end. This
// one descriptor is the only state a handler can reach.
int g_signalWriteEnd = -1;

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalWriteEnd, &byte, 1);
}

// Ends a dialog nobody will answer now: as if it was closed, which is its cautious answer.
void EndDialog(QWidget& dialog)
{
    if (auto* box = qobject_cast<QDialog*>(&dialog))
        box->reject();
    else
        dialog.close();
}

// Once the program is to end, no dialog waits for a person: the open ones end, and so does any
// that a step on the way out still opens (the rest of a start-up, the end of an export).
class DialogEnder final : public QObject {
public:
    explicit DialogEnder(QObject* parent) : QObject(parent) {}

    void EndOpenDialogs()
    {
        ending_ = true;
        QWidget* last = nullptr;
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal == last)  // it refused to end; the filter keeps trying on its next show
                break;
            last = modal;
            EndDialog(*modal);
        }
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (ending_ && event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->isModal()) {
                // Ended from its own modal loop, which is running by the time this call comes.
                const auto end = [dialog = QPointer<QWidget>(widget)] {
                    if (dialog && dialog->isVisible())
                        EndDialog(*dialog);
                };
                QMetaObject::invokeMethod(this, end, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool ending_ = false;
};

}  // namespace

void CloseOnTermSignals(QWidget& window)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    g_signalWriteEnd = fds[0];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &window);
    auto* ender = new DialogEnder(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, ender, fd = fds[1]] {
        char buffer[16];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        // A question open on a display (the first run's, the relink question) would hold the
        // close until someone answers; a service manager's stop does not wait that long.
        ender->EndOpenDialogs();
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

}  // namespace tw
