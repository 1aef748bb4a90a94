#pragma once

#include <QDate>
#include <QString>
#include <cstdint>

namespace tw {

// The choices of the main window that an export run reads once at its start; the window is
// locked while the run goes on, so they cannot change under it.
struct ExportOptions {
    bool CheckDate = false;  // chkCheckDate: "Only export items from the last"
    QString Periods;         // txtPeriods, as typed
    QString PeriodType;      // cmbPeriodType: "days", "weeks", "months", "years" or empty
    QDate Today;             // the local day the run started, from the clock
    bool Att = false;        // chkAtt: "Export attachments of"
    QString AttSize;         // cmbAttSize, kilobytes as typed
};

}  // namespace tw
