#pragma once

// The two ways the folder tree is built: ReLink walks the data source and then puts the current
// profile's stored check marks on the new tree; ReLinkPrevious builds it from the profile alone,
// without the data source: the folders it remembers as checked, with their ancestors. And the
// sequence that runs whenever a profile becomes the current one.

#include "outlook/modOutlook.h"
#include "settings/ProfileRecords.h"
#include "tree/Totals.h"
#include "tree/TreeContext.h"

#include <QStringList>

namespace tw {

class SettingsStore;

// The main window's side of a rebuild.
class RelinkHost : public virtual TotalsView {
public:
    // Disables the window and its export, close and profile controls, so that no second rebuild,
    // export or profile change starts while the tree is rebuilt; the unlock enables them again.
    virtual void LockMainWindow() = 0;
    virtual void UnlockMainWindow() = 0;
    // Whether "auto" (chkAutoRefreshTotals) is checked, as the window shows it now.
    virtual bool AutoRefreshChecked() const = 0;
    // The current profile's six options read into the window's controls.
    virtual void ReadProfileOptions() = 0;
    // Closes the splash window if it is still there, so that it cannot cover a question.
    virtual void UnloadSplash() = 0;
    virtual void BringToFront() = 0;
};

// What a rebuild works on: the tree and its context, the window, the store of the profiles and
// the way to link the data source anew.
struct RelinkContext {
    TreeContext& tree;
    RelinkHost& host;
    SettingsStore& store;
    const ApplicationFactory& factory;
};

// The current profile's options into the window, then its stored checks onto the tree.
void ReadProfile(RelinkContext& ctx);

// Walks the data source into the tree, then the profile's options and checks, the colours and
// the totals. A failed walk is shown; the checks then go onto the tree that is there.
void ReLink(RelinkContext& ctx);

// The tree from the current profile's stored folders alone, each checked as stored; their
// ancestors are checked only when stored themselves. With no folder stored, asks whether to
// relink. With no current profile, says so and changes nothing.
void ReLinkPrevious(RelinkContext& ctx);

// A profile has become the current one: its options, the tree from its stored folders, the
// totals, and its name remembered as the last profile. The profile left is not saved.
void ProfileSelected(RelinkContext& ctx);

// The profile the window shows: the one whose selection sequence ran last, and the move from it
// to another one picked in the profile list.
class ShownProfile {
public:
    explicit ShownProfile(RelinkContext& ctx) : ctx_(ctx) {}

    // The profile list's entry `shown` has become the current profile: the selection sequence
    // runs for it.
    void Select(const QString& shown);

    // A pick in the profile list. Picking the profile shown changes nothing: its unsaved changes
    // stay. Picking another one keeps them, as closing the window does: the profile left is saved
    // with the options shown. True when the picked profile is to be selected.
    bool Leave(const QString& picked, const QStringList& listed, const ProfileOptions& options);

private:
    RelinkContext& ctx_;
    QString name_;
};

}  // namespace tw
