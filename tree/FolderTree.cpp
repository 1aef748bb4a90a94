/*
 * Keeps a tree of checkable folders, keyed by backslash paths, and offers it to Qt views as a
 * one-column item model. nodes_ owns the nodes in the order they were added; the key map, the root
 * list and the child lists only point into it. AddFolder builds paths through Add, and the setters
 * signal a change only when a value differs. A check made in a view arrives through setData, which
 * also emits NodeChecked; checks set by code do not. The setters leave the partial colour alone,
 * so CheckGrays or CheckGrayNode has to run after checks change.
 */
#include "FolderTree.h"

#include "tree/OutlookImages.h"

#include <QFont>

namespace tw {

// An empty kind stands for a store, which has a type name but no item kind.
QString NodeTypeName(const NodeKind& kind)
{
    return kind ? ItemTypeName(*kind) : QString(StoreTypeName);
}

QString NodeImage(const NodeKind& kind)
{
    return NodeTypeName(kind).toLower();
}

// Works only below a parent: a root gets null even if another root follows it. row_ stays right
// because nodes are only ever appended.
TreeNode* TreeNode::Next() const
{
    const std::vector<TreeNode*>* siblings = parent_ ? &parent_->children_ : nullptr;
    if (!siblings)
        return nullptr;
    const auto next = static_cast<size_t>(row_) + 1;
    return next < siblings->size() ? (*siblings)[next] : nullptr;
}

FolderTree::FolderTree(QObject* parent) : QAbstractItemModel(parent) {}

FolderTree::~FolderTree() = default;

// Invalidates every TreeNode pointer, reference and model index handed out before. The pointer
// containers are emptied before nodes_, which destroys the nodes.
void FolderTree::Clear()
{
    beginResetModel();
    byKey_.clear();
    roots_.clear();
    nodes_.clear();
    endResetModel();
}

// Appends a node under parentKey, or as a root if that is empty. Both checks throw before anything
// is changed, so a failed call leaves the tree as it was. The returned reference stays good until
// Clear, because the nodes are allocated one by one.
TreeNode& FolderTree::Add(const QString& parentKey, const QString& key, const QString& text, const NodeKind& kind)
{
    if (byKey_.contains(key))
        throw TreeError(QStringLiteral("Key is not unique in collection: ") + key);
    TreeNode* parent = nullptr;
    if (!parentKey.isEmpty()) {
        parent = Find(parentKey);
        if (!parent)
            throw TreeError(QStringLiteral("Element not found: ") + parentKey);
    }
    std::vector<TreeNode*>& siblings = parent ? parent->children_ : roots_;
    const int row = static_cast<int>(siblings.size());

    auto node = std::make_unique<TreeNode>();
    node->key_ = key;
    node->text_ = text;
    node->kind_ = kind;
    // Counts from 1, so the first node gets 1 and sits at nodes_[0]. A parent must exist before
    // its child, so its index is always the lower one; CheckGrays relies on that.
    node->index_ = Count() + 1;
    node->row_ = row;
    node->parent_ = parent;

    // Has to come before the lists change, as Qt requires, with the row the node is about to take.
    beginInsertRows(parent ? IndexOf(*parent) : QModelIndex(), row, row);
    // Taken before the move below, which leaves node empty.
    TreeNode& added = *node;
    siblings.push_back(&added);
    byKey_.insert(key, &added);
    nodes_.push_back(std::move(node));
    endInsertRows();
    return added;
}

TreeNode* FolderTree::Find(const QString& key) const
{
    return byKey_.value(key, nullptr);
}

TreeNode& FolderTree::Node(int index) const
{
    if (index < 1 || index > Count())
        throw TreeError(QStringLiteral("Index out of bounds: ") + QString::number(index));
    return *nodes_[static_cast<size_t>(index - 1)];
}

// Touches this node alone: neither its children nor any colours follow.
void FolderTree::SetChecked(TreeNode& node, bool checked)
{
    if (node.checked_ == checked)
        return;
    node.checked_ = checked;
    Changed(node, {Qt::CheckStateRole});
}

void FolderTree::SetKind(TreeNode& node, const NodeKind& kind)
{
    if (node.kind_ == kind)
        return;
    node.kind_ = kind;
    // The image is derived from the kind, so both the icon and the image name have changed for a
    // view.
    Changed(node, {Qt::DecorationRole, ImageRole});
}

void FolderTree::SetForeColor(TreeNode& node, const QColor& color)
{
    if (node.foreColor_ == color)
        return;
    node.foreColor_ = color;
    Changed(node, {Qt::ForegroundRole});
}

void FolderTree::SetBold(TreeNode& node, bool bold)
{
    if (node.bold_ == bold)
        return;
    node.bold_ = bold;
    Changed(node, {Qt::FontRole});
}

// Expansion is not a role in data, so views learn of it through a signal of its own.
void FolderTree::SetExpanded(TreeNode& node, bool expanded)
{
    if (node.expanded_ == expanded)
        return;
    node.expanded_ = expanded;
    emit ExpandedChanged(IndexOf(node), expanded);
}

void FolderTree::EnsureVisible(TreeNode& node)
{
    emit EnsureVisibleRequested(IndexOf(node));
}

// Creates the missing steps of a path, then sets kind and check on every node along it, including
// ones already there. "\S\A\B" touches "\S", "\S\A" and "\S\A\B", so a caller that wants ancestors
// to keep their own check has to restore it. An empty name or unknown type does nothing.
void FolderTree::AddFolder(const QString& fldnam, const QString& fldtype, bool fldcheck)
{
    const QString type = fldtype.toUpper();
    const NodeKind kind = ItemKindNamed(type);
    if (fldnam.isEmpty() || (!kind && type != StoreTypeName))
        return;
    const QChar backslash = QLatin1Char('\\');
    QString rest = fldnam;
    QString prefix;
    while (!rest.isEmpty()) {
        // A leading backslash belongs to its segment; the split is at the next one.
        const int split = rest.indexOf(backslash, 1);
        QString segment;
        if (split >= 0) {
            segment = rest.left(split);
            // The rest keeps its leading backslash: "\S\A" leaves "\A", so joining prefix and
            // segment gives the full key again.
            rest = rest.mid(split);
        } else {
            segment = rest;
            rest.clear();
        }
        const QString key = prefix + segment;
        TreeNode* node = Find(key);
        if (!node) {
            const QString text = segment.startsWith(backslash) ? segment.mid(1) : segment;
            try {
                node = &Add(prefix, key, text, kind);
            } catch (const TreeError&) {
                node = nullptr;  // a step that fails is skipped
            }
        }
        if (node) {
            SetKind(*node, kind);
            SetChecked(*node, fldcheck);
        }
        prefix = key;
    }
}

// Returns whether anything below the node is checked and colours its descendants on the way. The
// node itself is not coloured; that is left to the caller.
bool FolderTree::CheckGrayNode(TreeNode& node)
{
    bool below = false;
    for (TreeNode* child : node.children_) {
        if (child->checked_)
            below = true;
        // Called for every child, even once below is true, because the call also does the
        // colouring further down.
        if (CheckGrayNode(*child)) {
            SetForeColor(*child, PartialColor());
            below = true;
        } else {
            SetForeColor(*child, Qt::black);
        }
    }
    return below;
}

void FolderTree::CheckGrays()
{
    // One pass instead of a walk below every node: in reverse index order every child is seen
    // before its parent, so each node learns once whether anything below it is checked.
    std::vector<char> checkedBelow(nodes_.size() + 1, 0);
    // With "\S" as 1, "\S\A" as 2 and a checked "\S\A\B" as 3, node 3 marks 2 and 2 marks 1. B
    // itself stays black, as nothing lies below it.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        TreeNode& node = **it;
        if (node.parent_ && (node.checked_ || checkedBelow[static_cast<size_t>(node.index_)]))
            checkedBelow[static_cast<size_t>(node.parent_->index_)] = 1;
    }
    for (const auto& node : nodes_)
        SetForeColor(*node, checkedBelow[static_cast<size_t>(node->index_)] ? PartialColor()
                                                                           : QColor(Qt::black));
}

// Copies the node's check to all its descendants, using a list of pending nodes instead of
// recursion, so depth costs no call stack.
void FolderTree::PropagateCheck(TreeNode& node)
{
    std::vector<TreeNode*> pending(node.children_.begin(), node.children_.end());
    while (!pending.empty()) {
        TreeNode* below = pending.back();
        pending.pop_back();
        SetChecked(*below, node.checked_);
        pending.insert(pending.end(), below->children_.begin(), below->children_.end());
    }
}

QModelIndex FolderTree::IndexOf(const TreeNode& node) const
{
    // The index carries the node's address, which NodeOf reads back, so an index must not be used
    // after Clear.
    return createIndex(node.row_, 0, const_cast<TreeNode*>(&node));
}

TreeNode* FolderTree::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTree::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const std::vector<TreeNode*>& siblings = parent.isValid() ? NodeOf(parent)->children_ : roots_;
    if (static_cast<size_t>(row) >= siblings.size())
        return {};
    return createIndex(row, 0, siblings[static_cast<size_t>(row)]);
}

QModelIndex FolderTree::parent(const QModelIndex& child) const
{
    const TreeNode* node = NodeOf(child);
    if (!node || !node->parent_)
        return {};
    return IndexOf(*node->parent_);
}

int FolderTree::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children. The invalid index that stands for the top level has column -1,
    // passes this test and gets the number of roots.
    if (parent.column() > 0)
        return 0;
    const TreeNode* node = NodeOf(parent);
    return static_cast<int>(node ? node->children_.size() : roots_.size());
}

int FolderTree::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant FolderTree::data(const QModelIndex& index, int role) const
{
    const TreeNode* node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->text_;
    case Qt::CheckStateRole:
        return node->checked_ ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
        return node->foreColor_;
    case Qt::FontRole:
        if (node->bold_) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::DecorationRole:
        return ImageIcon(node->Image());
    case KeyRole:
        return node->key_;
    case ImageRole:
        return node->Image();
    default:
        return {};
    }
}

bool FolderTree::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TreeNode* node = NodeOf(index);
    if (!node || role != Qt::CheckStateRole)
        return false;
    // Anything but Qt::Checked, a partial state included, counts as unchecked.
    const bool checked = value.toInt() == Qt::Checked;
    if (node->checked_ == checked)
        return true;
    SetChecked(*node, checked);
    // Sent after the new value is stored, so a receiver already sees the node in its new state.
    emit NodeChecked(node);
    return true;
}

Qt::ItemFlags FolderTree::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void FolderTree::Changed(const TreeNode& node, const QVector<int>& roles)
{
    const QModelIndex index = IndexOf(node);
    emit dataChanged(index, index, roles);
}

// Loads each image once, on first request, and keeps it by name; Clear does not drop these icons.
QIcon FolderTree::ImageIcon(const QString& image) const
{
    auto it = ilOutlook_.constFind(image);
    if (it == ilOutlook_.constEnd())
        it = ilOutlook_.insert(image, OutlookImage(image));
    return *it;
}

}  // namespace tw
