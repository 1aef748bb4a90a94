#pragma once

// The folder tree of the main window (tvOutlook): one node per folder, keyed by its folder path
// (\Store\A\B), numbered 1.. in the order added so that parents come before their children.
// It is a QAbstractItemModel, so the view shows its check boxes, colours, bold and images, and a
// check toggled in the view reaches the program as NodeChecked.

#include "common/Error.h"
#include "common/ItemKind.h"
#include "settings/ProfileRecords.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tw {

// A tree operation that failed: a key that already exists, a parent or key that is missing.
class TreeError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

class FolderTree;

// What a node stands for: a folder's kind, or none for a store's own node.
using NodeKind = std::optional<ItemKind>;

// The type name a node carries: the kind's ItemTypeName, StoreTypeName ("TODAY") for a store.
QString NodeTypeName(const NodeKind& kind);
// The key of its image in ilOutlook: the type name in lower case ("mail", ..., "today").
QString NodeImage(const NodeKind& kind);

class TreeNode {
public:
    const QString& Key() const { return key_; }
    const QString& Text() const { return text_; }
    const NodeKind& Kind() const { return kind_; }
    bool IsStore() const { return !kind_; }
    QString Image() const { return NodeImage(kind_); }
    bool Checked() const { return checked_; }
    QColor ForeColor() const { return foreColor_; }
    bool Bold() const { return bold_; }
    bool Expanded() const { return expanded_; }
    int Index() const { return index_; }  // 1-based, in the order added
    TreeNode* Parent() const { return parent_; }
    int Children() const { return static_cast<int>(children_.size()); }
    TreeNode* Child() const { return children_.empty() ? nullptr : children_.front(); }
    TreeNode* Next() const;  // the following sibling
    const std::vector<TreeNode*>& ChildNodes() const { return children_; }

private:
    friend class FolderTree;
    QString key_;
    QString text_;
    NodeKind kind_;
    bool checked_ = false;
    QColor foreColor_ = Qt::black;
    bool bold_ = false;
    bool expanded_ = false;
    int index_ = 0;
    int row_ = 0;  // position among its siblings
    TreeNode* parent_ = nullptr;
    std::vector<TreeNode*> children_;
};

// The partial state's colour: some node below is checked.
inline QColor PartialColor() { return QColor(0, 0, 255); }

// It is also what the profile records read and set the check marks of (ProfileNodes).
class FolderTree : public QAbstractItemModel, public ProfileNodes {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, ImageRole };

    explicit FolderTree(QObject* parent = nullptr);
    ~FolderTree() override;

    // --- the operations of the tree ---
    void Clear();
    // Adds a node as the last top-level node (parentKey empty) or as the last child of the node
    // with parentKey. Throws TreeError when the key exists or the parent is missing.
    TreeNode& Add(const QString& parentKey, const QString& key, const QString& text, const NodeKind& kind);
    TreeNode* Find(const QString& key) const;  // none when absent
    int Count() const override { return static_cast<int>(nodes_.size()); }
    TreeNode& Node(int index) const;           // 1-based; throws TreeError out of range
    const std::vector<TreeNode*>& TopNodes() const { return roots_; }

    // Setters tell the view; none of them fires NodeChecked.
    void SetChecked(TreeNode& node, bool checked);
    void SetKind(TreeNode& node, const NodeKind& kind);
    void SetForeColor(TreeNode& node, const QColor& color);
    void SetBold(TreeNode& node, bool bold);
    // Keeps the flag and asks the view to follow (ExpandedChanged).
    void SetExpanded(TreeNode& node, bool expanded);
    // Asks the view to scroll the node into view (EnsureVisibleRequested).
    void EnsureVisible(TreeNode& node);

    // --- the folder tree's own procedures ---
    // Makes sure the node of a folder path and all its ancestors exist, each with the type
    // fldtype (a kind's ItemTypeName or "TODAY", in any letter case) and the check fldcheck. An
    // empty path, or a type that names neither, changes nothing; failures of single steps are
    // skipped. Colours are left alone.
    void AddFolder(const QString& fldnam, const QString& fldtype, bool fldcheck);
    // True when some node below `node` is checked; sets the colour of every node below it.
    bool CheckGrayNode(TreeNode& node);
    // Recomputes the colour of every node: blue when some node below it is checked.
    void CheckGrays();
    // Gives every node below `node` the check state of `node`.
    void PropagateCheck(TreeNode& node);

    // --- ProfileNodes ---
    QString NodeKey(int index) const override { return Node(index).Key(); }
    bool IsNodeChecked(int index) const override { return Node(index).Checked(); }
    QString NodeItemType(int index) const override { return NodeTypeName(Node(index).Kind()); }
    void SetNodeChecked(int index, bool checked) override { SetChecked(Node(index), checked); }

    QModelIndex IndexOf(const TreeNode& node) const;
    TreeNode* NodeOf(const QModelIndex& index) const;

    // --- QAbstractItemModel ---
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The view's check toggle: sets the state and fires NodeChecked.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The user toggled a node's check box; the node already holds its new state.
    void NodeChecked(tw::TreeNode* node);
    void ExpandedChanged(const QModelIndex& index, bool expanded);
    void EnsureVisibleRequested(const QModelIndex& index);

private:
    void Changed(const TreeNode& node, const QVector<int>& roles);
    QIcon ImageIcon(const QString& image) const;

    std::vector<std::unique_ptr<TreeNode>> nodes_;  // index order
    std::vector<TreeNode*> roots_;
    QHash<QString, TreeNode*> byKey_;
    mutable QHash<QString, QIcon> ilOutlook_;  // loaded on first use
};

}  // namespace tw
