#pragma once

// A profile lives in two places: in the settings store, in its section "Profile_" followed by its
// name, and on screen, as the six option controls of the main window and the check marks of the
// folder tree. These procedures move it between the two. They work on a plain options value and
// on the tree through ProfileNodes, so the window only hands its controls over.

#include "common/Status.h"

#include <QString>
#include <optional>

namespace tw {

class SettingsStore;

// A check box's state as the profile stores it: "0" clear, "1" checked, "2" grey. The user
// never produces grey, but a stored one is shown as it is.
enum class CheckState { Clear = 0, Checked = 1, Grey = 2 };

// The six options of a profile as the main window shows them.
struct ProfileOptions {
    CheckState CheckDate = CheckState::Clear;    // chkCheckDate
    QString Periods;                              // txtPeriods, as typed
    QString PeriodType;                           // cmbPeriodType; empty when no unit is selected
    CheckState Att = CheckState::Clear;          // chkAtt
    QString AttSize;                              // cmbAttSize, as typed or picked
    CheckState AutoRefresh = CheckState::Clear;  // chkAutoRefreshTotals
};

// The folder tree as the profile procedures see it: nodes by 1-based index, parents first. The
// tree implements it; this folder cannot reach the tree itself.
class ProfileNodes {
public:
    virtual ~ProfileNodes() = default;
    virtual int Count() const = 0;
    virtual QString NodeKey(int index) const = 0;
    virtual bool IsNodeChecked(int index) const = 0;
    virtual QString NodeItemType(int index) const = 0;  // "MAIL", ..., "TODAY" for a store
    virtual void SetNodeChecked(int index, bool checked) = 0;
};

// A stored check state read as a whole number; none unless it is 0, 1 or 2.
std::optional<CheckState> ReadCheckState(const QString& text);
// "True" and "False" in any letter case, or a number (0 false, any other true); none otherwise.
std::optional<bool> ReadTruthValue(const QString& text);
// "0", "1" or "2".
QString CheckStateText(CheckState state);

// The options of the profile's section put over `shown`: each one on its own, so that a stored
// value its control cannot take (a check state that is not 0, 1 or 2, a unit outside the four)
// leaves that control as it was. Missing keys give the defaults of a new profile.
ProfileOptions ReadProfileOptions(const SettingsStore& store, const QString& profile, ProfileOptions shown);

// Sets every node's check from the profile's folder keys; a node without a key is cleared, a
// node whose stored value is not a truth value keeps its check. Nothing for an empty name.
void ReadProfileFolders(const SettingsStore& store, const QString& profile, ProfileNodes& nodes,
                        StatusSink& status, BusyPointer& pointer);

// Writes the six options, then the folder keys, as one transaction. A failing write is skipped.
void SaveProfile(SettingsStore& store, const QString& profile, const ProfileOptions& options,
                 const ProfileNodes& nodes, StatusSink& status, BusyPointer& pointer);

// Writes "True" and the item type for every checked node, removes both keys of every
// other node. Keys of folders no longer in the tree stay. Nothing for an empty name.
void SaveProfileFolders(SettingsStore& store, const QString& profile, const ProfileNodes& nodes,
                        StatusSink& status, BusyPointer& pointer);

// The name of the current profile, remembered for the next start (it may be empty).
void SaveLastProfile(SettingsStore& store, const QString& profile);

}  // namespace tw
