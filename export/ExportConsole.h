#pragma once

// What an unattended export tells on standard error: while it runs, and only when that is a
// terminal, one progress line rewritten in place at most ten times a second; at its end, always,
// its warnings and one summary line.

#include "common/Clock.h"
#include "export/ExportRun.h"
#include "export/ExportSummary.h"

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace tw {

// "Exporting Inbox: 120 of 5000 items (2%)"; the percent is whole, rounded down, at most 100.
// With `columns`, the folder's name is cut (ending in "...") so that the line takes fewer
// columns than that, the last one being left free; the line itself is cut where even the bare
// line would not fit. 0: as long as it is.
QString ProgressLine(const QString& folder, int64_t done, int64_t total, int columns = 0);

// The columns of the terminal at `fd`; 0 when it is none or does not say.
int TerminalColumns(int fd);

class ExportConsole final : public ExportProgress {
public:
    // The shortest time between two progress lines.
    static constexpr qint64 kIntervalMs = 100;

    // The terminal's width, asked for each progress line (the window may be resized); 0 when
    // unknown.
    using Columns = std::function<int()>;

    // `terminal`: whether `out` is a terminal, where a line can be rewritten; elsewhere (a log
    // file, a pipe) the progress would only be noise.
    ExportConsole(QIODevice& out, bool terminal, const Clock& clock, Columns columns = {});

    void Evaluating(const QString& folder) override;
    void Exporting(const QString& folder, int64_t done, int64_t total) override;

    // Clears the progress line, then writes each warning and the summary line.
    void Finish(const ExportSummary& summary);

private:
    bool Due();
    void Show(const QString& line);
    void Write(const QString& text);

    QIODevice& out_;
    bool terminal_;
    const Clock& clock_;
    Columns columns_;
    std::optional<QDateTime> shownAt_;  // when the last progress line was written
    bool lineShown_ = false;            // a progress line stands on the terminal now
};

}  // namespace tw
