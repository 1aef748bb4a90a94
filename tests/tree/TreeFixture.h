#pragma once

// Small helpers shared by the tree's tests.

#include "tree/FolderTree.h"
#include "tree/Totals.h"

#include <QStringList>
#include <vector>

namespace tw::test {

// Every node in index order as "key|text|image|checked".
inline QStringList Nodes(const FolderTree& tree)
{
    QStringList nodes;
    for (int i = 1; i <= tree.Count(); ++i) {
        const TreeNode& n = tree.Node(i);
        nodes << n.Key() + u'|' + n.Text() + u'|' + n.Image() + u'|' +
                     (n.Checked() ? u'1' : u'0');
    }
    return nodes;
}

// The keys of the nodes shown in the partial state (blue), in index order.
inline QStringList BlueKeys(const FolderTree& tree)
{
    QStringList keys;
    for (int i = 1; i <= tree.Count(); ++i)
        if (tree.Node(i).ForeColor() == PartialColor())
            keys << tree.Node(i).Key();
    return keys;
}

inline QStringList CheckedKeys(const FolderTree& tree)
{
    QStringList keys;
    for (int i = 1; i <= tree.Count(); ++i)
        if (tree.Node(i).Checked())
            keys << tree.Node(i).Key();
    return keys;
}

// The totals labels and the mouse pointer, as the window would show them.
class RecordingTotals final : public TotalsView {
public:
    void ShowCheckedTotals(const QString& f, const QString& i) override
    {
        folders = f;
        items = i;
        ++shown;
    }
    void SetBusyPointer(bool busy) override { pointer.push_back(busy); }

    QString folders = QStringLiteral("0");
    QString items = QStringLiteral("0");
    int shown = 0;
    std::vector<bool> pointer;
};

}  // namespace tw::test
