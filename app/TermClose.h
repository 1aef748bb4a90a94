#pragma once

class QWidget;

namespace tw {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a service manager, `timeout`) into a close
// of the window, so the profile is saved and the link released as on any other way out. Every
// dialog then open, or opened on the way out, ends with its cautious answer instead of waiting.
// Call once, after the window exists.
void CloseOnTermSignals(QWidget& window);

}  // namespace tw
