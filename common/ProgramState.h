#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace tw {

namespace outlook {
class Application;
}

// The program-wide values, in one object passed by reference. Counters are 32-bit so that
// folders of more than 32,767 items export fully.
struct ProgramState {
    bool ExportActive = false;      // true while an export may go on; Cancel clears it
    bool CloseAfterExport = false;  // set by /close; nothing clears it
    // A close of the program was asked for (the close box, a signal) while a command ran: what
    // runs stops, nothing new starts, and nobody is asked anything more.
    bool CloseRequested = false;
    int32_t TotalFolders = 0;       // nodes added by the last folder walk
    int32_t TotalItems = 0;         // items in those folders
    int32_t FoldersChecked = 0;
    int32_t ItemsChecked = 0;
    std::shared_ptr<outlook::Application> OutlookApp;  // the link; empty when not linked
    bool NoStore = false;       // the last link failed because there is no store at all
    bool NoStoreShown = false;  // and that was said; said again when the user asks to link
    // What the last link left out (stores that cannot be read), as it was said: start-up's
    // links say it once, a link the user asks for again.
    QString LeftOutShown;
    QString CurrentProfile;  // the text of cmbProfile; empty means no profile
    // The folder exports go to by default, without a final separator: the program's folder, or
    // the user's documents folder when the program is installed where the user cannot write.
    QString ProgramDir;
};

}  // namespace tw
