// The common controls with items or ranges: report list, tree, tab, progress,
// trackbar, IP address, date/time picker, and the video static.
#include <QApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <set>

#include "qel/draw.h"
#include "qel/ui/controls.h"
#include "qel/ui/dialog.h"
#include "picture_host.h"
#include "qel/ui/window_host.h"

namespace qel::ui {

// ---- ListCtrl ---------------------------------------------------------------------

struct ListCtrl::Impl {
  // The flat list shown by the control; its rows are the tree widget's top-level items.
  QTreeWidget* view;
  std::set<int> selected;  // the selection as last notified
  // Whether rows carry a check box in column 0; set from kCheckBoxes and changed by
  // SetExtendedStyle.
  bool checkBoxes;
  // The extended style bits last set; the check-box bit is read from checkBoxes instead.
  uint32_t extended = 0;
};

namespace {
// Makes a QTreeWidget look like a report list. No root decoration, so rows sit flush; focus is
// drawn across all columns; there are no columns until InsertColumn adds them. The custom context
// menu policy lets a right click reach the control as NM_RCLICK. kSingleSel picks single
// selection, otherwise extended selection.
QTreeWidget* MakeListWidget(QWidget* parent, uint32_t style) {
  auto* v = new QTreeWidget(parent);
  v->setRootIsDecorated(false);
  v->setUniformRowHeights(true);
  v->setAllColumnsShowFocus(true);
  v->setColumnCount(0);
  v->setHeaderLabels({});
  v->header()->setStretchLastSection(false);
  v->setSelectionMode((style & kSingleSel) ? QAbstractItemView::SingleSelection
                                           : QAbstractItemView::ExtendedSelection);
  v->setContextMenuPolicy(Qt::CustomContextMenu);
  return v;
}
}  // namespace

ListCtrl::ListCtrl(Dialog* owner, int id, uint32_t style)
    : Control(owner, id, MakeListWidget(owner->window(), style)), impl_(new Impl) {
  impl_->view = static_cast<QTreeWidget*>(widget());
  impl_->checkBoxes = (style & kCheckBoxes) != 0;
  QTreeWidget* v = impl_->view;
  // A null item, such as a click or right click on empty space, becomes row -1.
  auto rowOf = [v](QTreeWidgetItem* it) { return it ? v->indexOfTopLevelItem(it) : -1; };
  // Each selection change from the view goes through NotifySelectionChanges, which sends one
  // LVN_ITEMCHANGED per row that changed.
  QObject::connect(v, &QTreeWidget::itemSelectionChanged, [this] {
    if (quiet()) return;
    NotifySelectionChanges(true);
  });
  // itemChanged fires for text changes too. Only column 0 of a list with check boxes reports,
  // since that is where a check state changes; changes by code run quiet.
  QObject::connect(v, &QTreeWidget::itemChanged, [this, rowOf](QTreeWidgetItem* it, int column) {
    if (quiet() || column != 0 || !impl_->checkBoxes) return;
    NotifyItem(LVN_ITEMCHANGED, rowOf(it), true);
  });
  QObject::connect(v, &QTreeWidget::itemClicked, [this, rowOf](QTreeWidgetItem* it) {
    NotifyItem(NM_CLICK, rowOf(it), true);
  });
  QObject::connect(v, &QTreeWidget::itemDoubleClicked, [this, rowOf](QTreeWidgetItem* it) {
    NotifyItem(NM_DBLCLK, rowOf(it), true);
  });
  QObject::connect(v, &QTreeWidget::customContextMenuRequested, [this, v, rowOf](const QPoint& p) {
    NotifyItem(NM_RCLICK, rowOf(v->itemAt(p)), true);
  });
}

ListCtrl::~ListCtrl() = default;

// Compares the rows selected now with the selection last notified and sends
// LVN_ITEMCHANGED for each row whose state changed, so the notified selection
// never keeps a row the view dropped on its own.
void ListCtrl::NotifySelectionChanges(bool byUser) {
  std::set<int> now;
  for (QTreeWidgetItem* it : impl_->view->selectedItems()) now.insert(impl_->view->indexOfTopLevelItem(it));
  // If the notified selection was {1, 3} and the view now has {3, 4}, the changed set is {1, 4}.
  // That gives two notifications: row 1 lost and row 4 gained.
  std::set<int> changed;
  std::set_symmetric_difference(now.begin(), now.end(), impl_->selected.begin(), impl_->selected.end(),
                                std::inserter(changed, changed.end()));
  impl_->selected = now;
  for (int row : changed) NotifyItem(LVN_ITEMCHANGED, row, byUser);
}

// The grid-line sheet applies at once. The check-box part has work only when the bit differs from
// the current one.
void ListCtrl::SetExtendedStyle(uint32_t style) {
  impl_->extended = style;
  // A style sheet that styles items must also give selected items their
  // colours, or selected rows get the style sheet's text on the highlight.
  impl_->view->setStyleSheet(
      (style & LVS_EX_GRIDLINES)
          ? "QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"
            "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"
          : "");
  // Adding boxes gives every row an unchecked box; removing them clears the check-state data, so
  // no box is drawn. The pass runs quiet, so the resulting itemChanged signals send nothing.
  const bool boxes = (style & LVS_EX_CHECKBOXES) != 0;
  if (boxes == impl_->checkBoxes) return;
  impl_->checkBoxes = boxes;
  Quiet q(this);
  for (int r = 0; r < GetItemCount(); ++r) {
    QTreeWidgetItem* it = impl_->view->topLevelItem(r);
    if (boxes) {
      it->setCheckState(0, Qt::Unchecked);
    } else {
      it->setData(0, Qt::CheckStateRole, QVariant());
    }
  }
}

uint32_t ListCtrl::GetExtendedStyle() const {
  return impl_->extended | (impl_->checkBoxes ? LVS_EX_CHECKBOXES : 0);
}

// setHeaderLabels replaces every header. So headers and widths are read first, the new column
// spliced in, and all put back. Each row's texts move one column right from the insertion point:
// columns A, B with a row "1", "2", inserting X at 1, give A, X, B and "1", "", "2". An
// out-of-range index appends.
int ListCtrl::InsertColumn(int index, const std::string& header, int widthPixels) {
  QTreeWidget* v = impl_->view;
  Quiet q(this);
  const int n = v->columnCount();
  if (index < 0 || index > n) index = n;
  QStringList headers;
  for (int c = 0; c < n; ++c) headers << v->headerItem()->text(c);
  headers.insert(index, FromUtf8(header));
  std::vector<int> widths;
  for (int c = 0; c < n; ++c) widths.push_back(v->columnWidth(c));
  widths.insert(widths.begin() + index, widthPixels);
  v->setColumnCount(n + 1);
  v->setHeaderLabels(headers);
  for (int r = 0; r < v->topLevelItemCount(); ++r) {
    QTreeWidgetItem* it = v->topLevelItem(r);
    for (int c = n; c > index; --c) it->setText(c, it->text(c - 1));
    it->setText(index, QString());
  }
  for (int c = 0; c <= n; ++c) v->setColumnWidth(c, widths[c]);
  return index;
}

// Mirrors InsertColumn: the texts shift left over the deleted column, then the now-spare last
// column is dropped. A bad index returns false.
bool ListCtrl::DeleteColumn(int index) {
  QTreeWidget* v = impl_->view;
  const int n = v->columnCount();
  if (index < 0 || index >= n) return false;
  Quiet q(this);
  QStringList headers;
  std::vector<int> widths;
  for (int c = 0; c < n; ++c) {
    if (c == index) continue;
    headers << v->headerItem()->text(c);
    widths.push_back(v->columnWidth(c));
  }
  for (int r = 0; r < v->topLevelItemCount(); ++r) {
    QTreeWidgetItem* it = v->topLevelItem(r);
    for (int c = index; c + 1 < n; ++c) it->setText(c, it->text(c + 1));
  }
  v->setColumnCount(n - 1);
  v->setHeaderLabels(headers);
  for (int c = 0; c < n - 1; ++c) v->setColumnWidth(c, widths[c]);
  return true;
}

int ListCtrl::GetColumnCount() const { return impl_->view->columnCount(); }

std::string ListCtrl::GetColumnText(int index) const {
  if (index < 0 || index >= GetColumnCount()) return {};
  return ToUtf8(impl_->view->headerItem()->text(index));
}

bool ListCtrl::SetColumnText(int index, const std::string& header) {
  if (index < 0 || index >= GetColumnCount()) return false;
  impl_->view->headerItem()->setText(index, FromUtf8(header));
  return true;
}

// An out-of-range index appends. The new row gets an unchecked box when the list has check boxes.
int ListCtrl::InsertItem(int index, const std::string& text) {
  QTreeWidget* v = impl_->view;
  Quiet q(this);
  const int n = v->topLevelItemCount();
  if (index < 0 || index > n) index = n;
  auto* it = new QTreeWidgetItem;
  it->setText(0, FromUtf8(text));
  if (impl_->checkBoxes) it->setCheckState(0, Qt::Unchecked);
  v->insertTopLevelItem(index, it);
  // Rows after the new one move down; the notified selection follows them.
  std::set<int> moved;
  // With {2, 5} notified and a row inserted at 3, the set becomes {2, 6}. Without this,
  // NotifySelectionChanges would report the shifted rows as changed.
  for (int r : impl_->selected) moved.insert(r >= index ? r + 1 : r);
  impl_->selected = moved;
  return index;
}

// Quiet, so the itemChanged this causes is not reported; the row and column must both exist.
bool ListCtrl::SetItemText(int row, int column, const std::string& text) {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  if (!it || column < 0 || column >= GetColumnCount()) return false;
  Quiet q(this);
  it->setText(column, FromUtf8(text));
  return true;
}

std::string ListCtrl::GetItemText(int row, int column) const {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  return it ? ToUtf8(it->text(column)) : std::string();
}

// With {1, 4} notified, deleting row 1 leaves {3}. The deleted row leaves the set without a
// notification.
bool ListCtrl::DeleteItem(int row) {
  QTreeWidget* v = impl_->view;
  if (row < 0 || row >= v->topLevelItemCount()) return false;
  Quiet q(this);
  delete v->takeTopLevelItem(row);
  std::set<int> moved;
  for (int r : impl_->selected) {
    if (r != row) moved.insert(r > row ? r - 1 : r);
  }
  impl_->selected = moved;
  return true;
}

bool ListCtrl::DeleteAllItems() {
  Quiet q(this);
  impl_->view->clear();
  impl_->selected.clear();
  return true;
}

int ListCtrl::GetItemCount() const { return impl_->view->topLevelItemCount(); }

// The data sits under column 0's user role. Quiet, because setData also emits itemChanged.
bool ListCtrl::SetItemData(int row, uintptr_t data) {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  if (!it) return false;
  Quiet q(this);
  it->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

uintptr_t ListCtrl::GetItemData(int row) const {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  return it ? static_cast<uintptr_t>(it->data(0, Qt::UserRole).toULongLong()) : 0;
}

// Returns the first selected row in row order, or -1 when none is.
int ListCtrl::GetSelectionMark() const {
  for (int r = 0; r < GetItemCount(); ++r) {
    if (IsSelected(r)) return r;
  }
  return -1;
}

bool ListCtrl::IsSelected(int row) const {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  return it && it->isSelected();
}

// In single selection the row is first made current, which moves the selection onto it. Any
// existing row returns true; a notification follows only when this row's own state changed.
bool ListCtrl::SetItemSelected(int row, bool selected) {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  if (!it) return false;
  const bool was = it->isSelected();
  {
    Quiet q(this);
    if (selected && impl_->view->selectionMode() == QAbstractItemView::SingleSelection) {
      impl_->view->setCurrentItem(it);
    }
    it->setSelected(selected);
  }
  if (was == selected) return true;
  // The classic list reports a change of state by code as well, for a row a
  // single-selection list deselected on the way too.
  NotifySelectionChanges(false);
  return true;
}

bool ListCtrl::GetCheck(int row) const {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  return it && it->checkState(0) == Qt::Checked;
}

// Fails without check boxes. Quiet, so setting a check by code sends no LVN_ITEMCHANGED.
bool ListCtrl::SetCheck(int row, bool checked) {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  if (!it || !impl_->checkBoxes) return false;
  Quiet q(this);
  it->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return true;
}

void ListCtrl::EnsureVisible(int row) {
  if (QTreeWidgetItem* it = impl_->view->topLevelItem(row)) impl_->view->scrollToItem(it);
}

// Not quiet, so the view's selection signal reports each row that lost or gained the selection. A
// negative row clears the selection.
void ListCtrl::SelectOnly(int row) {
  QTreeWidget* v = impl_->view;
  if (row < 0) {
    v->clearSelection();  // itemSelectionChanged: the rows that lost it
    return;
  }
  QTreeWidgetItem* it = v->topLevelItem(row);
  v->setCurrentItem(it, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A disabled list ignores the click. NM_CLICK follows the selection change, and a row at or past
// the end is reported as -1.
void ListCtrl::UserClick(int row) {
  if (!widget()->isEnabled()) return;
  SelectOnly(row);
  NotifyItem(NM_CLICK, row < GetItemCount() ? row : -1, true);
}

void ListCtrl::UserDoubleClick(int row) {
  if (!widget()->isEnabled()) return;
  // A double click is a click first, so NM_CLICK, and any selection changes, come before NM_DBLCLK
  // for the same row.
  UserClick(row);
  NotifyItem(NM_DBLCLK, row < GetItemCount() ? row : -1, true);
}

void ListCtrl::UserRightClick(int row) {
  if (!widget()->isEnabled()) return;
  // A right click also selects only that row before NM_RCLICK goes out.
  SelectOnly(row);
  NotifyItem(NM_RCLICK, row < GetItemCount() ? row : -1, true);
}

void ListCtrl::UserToggleCheck(int row) {
  QTreeWidgetItem* it = impl_->view->topLevelItem(row);
  if (!it || !impl_->checkBoxes || !widget()->isEnabled()) return;
  // Not quiet, so itemChanged reports LVN_ITEMCHANGED for this row.
  it->setCheckState(0, it->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);  // itemChanged
}

// ---- TreeCtrl ---------------------------------------------------------------------

namespace {
// A TreeItem handle is the item's address. The methods below check a handle against order_ before
// turning it back into an item.
QTreeWidgetItem* AsItem(TreeItem t) { return reinterpret_cast<QTreeWidgetItem*>(t); }
TreeItem AsHandle(QTreeWidgetItem* it) { return reinterpret_cast<TreeItem>(it); }
}  // namespace

TreeCtrl::TreeCtrl(Dialog* owner, int id, uint32_t) : Control(owner, id, new QTreeWidget(owner->window())) {
  auto* v = static_cast<QTreeWidget*>(widget());
  // The tree shows one column, no header and 16-pixel icons.
  v->setHeaderHidden(true);
  v->setColumnCount(1);
  v->setIconSize(QSize(16, 16));
  // currentItemChanged fires for user and code changes alike. selecting_ is set around changes by
  // code, so those report byUser false.
  QObject::connect(v, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (quiet()) return;
    OnCurrentChanged(AsHandle(now), AsHandle(before), !selecting_);
  });
}

void TreeCtrl::OnCurrentChanged(TreeItem now, TreeItem before, bool byUser) {
  Notification n;
  n.code = TVN_SELCHANGED;
  n.treeItem = now;
  n.oldTreeItem = before;
  n.byUser = byUser;
  Notify(n);
}

// Only kTreeRoot or a known parent is accepted, else 0. For after, kTreeLast appends, 0 puts the
// item first, a known child goes after it, and anything else appends. The image index is stored in
// UserRole + 1 so SetImageList can apply it later. Every item is appended to order_, which backs
// GetCount and handle checks.
TreeItem TreeCtrl::InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent,
                              TreeItem after) {
  (void)selectedImage;
  auto* v = static_cast<QTreeWidget*>(widget());
  if (parent != kTreeRoot && std::find(order_.begin(), order_.end(), parent) == order_.end()) return 0;
  Quiet q(this);
  auto* it = new QTreeWidgetItem;
  it->setText(0, FromUtf8(text));
  it->setData(0, Qt::UserRole + 1, image);
  if (images_ && image >= 0 && image < static_cast<int>(images_->size())) it->setIcon(0, (*images_)[image]);
  QTreeWidgetItem* p = parent == kTreeRoot ? v->invisibleRootItem() : AsItem(parent);
  int index = p->childCount();
  if (after != kTreeLast) {
    const int at = p->indexOfChild(AsItem(after));
    index = after == 0 ? 0 : (at >= 0 ? at + 1 : index);
  }
  p->insertChild(index, it);
  order_.push_back(AsHandle(it));
  return AsHandle(it);
}

// Deleting an item deletes its subtree. The descendants are gathered breadth-first and removed
// from order_ before the delete. A current item moved by the delete is reported with byUser false.
// A handle of 0, or an unknown one, returns false.
bool TreeCtrl::DeleteItem(TreeItem item) {
  auto pos = std::find(order_.begin(), order_.end(), item);
  if (item == 0 || pos == order_.end()) return false;
  std::vector<QTreeWidgetItem*> gone{AsItem(item)};
  for (size_t i = 0; i < gone.size(); ++i) {
    for (int c = 0; c < gone[i]->childCount(); ++c) gone.push_back(gone[i]->child(c));
  }
  for (QTreeWidgetItem* g : gone) std::erase(order_, AsHandle(g));
  selecting_ = true;
  delete AsItem(item);  // a selection that moves is reported as by code
  selecting_ = false;
  return true;
}

bool TreeCtrl::DeleteAllItems() {
  Quiet q(this);
  static_cast<QTreeWidget*>(widget())->clear();
  // order_ is emptied with the view, so every earlier handle becomes unknown.
  order_.clear();
  return true;
}

bool TreeCtrl::SetItemData(TreeItem item, uintptr_t data) {
  // An unknown handle makes this and the following accessors fail: false, 0, empty text or -1.
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return false;
  AsItem(item)->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

uintptr_t TreeCtrl::GetItemData(TreeItem item) const {
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return 0;
  return static_cast<uintptr_t>(AsItem(item)->data(0, Qt::UserRole).toULongLong());
}

std::string TreeCtrl::GetItemText(TreeItem item) const {
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return {};
  return ToUtf8(AsItem(item)->text(0));
}

bool TreeCtrl::SetItemText(TreeItem item, const std::string& text) {
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return false;
  AsItem(item)->setText(0, FromUtf8(text));
  return true;
}

int TreeCtrl::GetItemImage(TreeItem item) const {
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return -1;
  return AsItem(item)->data(0, Qt::UserRole + 1).toInt();
}

// Returns the first top-level item, or 0 for an empty tree.
TreeItem TreeCtrl::GetRootItem() const {
  auto* v = static_cast<QTreeWidget*>(widget());
  return v->topLevelItemCount() ? AsHandle(v->topLevelItem(0)) : 0;
}

TreeItem TreeCtrl::GetChildItem(TreeItem item) const {
  // kTreeRoot asks for the first top-level item.
  if (item == kTreeRoot) return GetRootItem();
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return 0;
  return AsItem(item)->childCount() ? AsHandle(AsItem(item)->child(0)) : 0;
}

TreeItem TreeCtrl::GetNextSiblingItem(TreeItem item) const {
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return 0;
  auto* v = static_cast<QTreeWidget*>(widget());
  QTreeWidgetItem* it = AsItem(item);
  // Top-level items have no parent, so their siblings are looked up under the invisible root.
  QTreeWidgetItem* p = it->parent() ? it->parent() : v->invisibleRootItem();
  const int i = p->indexOfChild(it);
  return i + 1 < p->childCount() ? AsHandle(p->child(i + 1)) : 0;
}

TreeItem TreeCtrl::GetParentItem(TreeItem item) const {
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return 0;
  // A top-level item has a null parent, which comes back as 0.
  return AsHandle(AsItem(item)->parent());
}

// Counts items at every level, not just the top one.
int TreeCtrl::GetCount() const { return static_cast<int>(order_.size()); }
std::vector<TreeItem> TreeCtrl::ItemsInInsertionOrder() const { return order_; }

TreeItem TreeCtrl::GetSelectedItem() const {
  return AsHandle(static_cast<QTreeWidget*>(widget())->currentItem());
}

// 0 is accepted and clears the current item. TVN_SELCHANGED, if any, goes out with byUser false.
bool TreeCtrl::SelectItem(TreeItem item) {
  auto* v = static_cast<QTreeWidget*>(widget());
  if (item != 0 && std::find(order_.begin(), order_.end(), item) == order_.end()) return false;
  selecting_ = true;
  v->setCurrentItem(AsItem(item));  // currentItemChanged: TVN_SELCHANGED when it moved
  selecting_ = false;
  return true;
}

bool TreeCtrl::Expand(TreeItem item, bool expand) {
  if (std::find(order_.begin(), order_.end(), item) == order_.end()) return false;
  AsItem(item)->setExpanded(expand);
  return true;
}

// The icons are copied and owned here; images_ points at the copy. Existing items get icons from
// their stored index, and items whose index is out of range keep whatever icon they had.
void TreeCtrl::SetImageList(const std::vector<QIcon>& images) {
  imageStore_ = std::make_unique<std::vector<QIcon>>(images);
  images_ = imageStore_.get();
  for (TreeItem t : order_) {
    const int image = AsItem(t)->data(0, Qt::UserRole + 1).toInt();
    if (image >= 0 && image < static_cast<int>(images_->size())) AsItem(t)->setIcon(0, (*images_)[image]);
  }
}

void TreeCtrl::SetItemHeight(int pixels) {
  // The height is kept in a property so GetItemHeight returns it exactly. The style sheet replaces
  // any earlier one on the tree.
  widget()->setProperty("qelItemHeight", pixels);
  widget()->setStyleSheet(QString("QTreeView::item { height: %1px; }").arg(pixels));
}

int TreeCtrl::GetItemHeight() const {
  const QVariant h = widget()->property("qelItemHeight");
  if (h.isValid()) return h.toInt();
  // Without a set height, the font height plus 2, at least 16: a 13-pixel font gives 16, a
  // 20-pixel font 22.
  return std::max(16, widget()->fontMetrics().height() + 2);
}

void TreeCtrl::UserSelect(TreeItem item) {
  if (!widget()->isEnabled()) return;
  if (item != 0 && std::find(order_.begin(), order_.end(), item) == order_.end()) return;
  // selecting_ stays false, so the move is reported with byUser true.
  static_cast<QTreeWidget*>(widget())->setCurrentItem(AsItem(item));
}

// ---- TabCtrl ----------------------------------------------------------------------

TabCtrl::TabCtrl(Dialog* owner, int id, uint32_t, const std::vector<std::string>& items)
    : Control(owner, id, new QTabBar(owner->window())) {
  auto* t = static_cast<QTabBar*>(widget());
  t->setExpanding(false);
  t->setDrawBase(true);
  for (const std::string& s : items) InsertItem(-1, s);
  // currentChanged fires for changes by code too, so it is skipped while quiet.
  QObject::connect(t, &QTabBar::currentChanged, [this](int index) {
    if (quiet()) return;
    NotifyItem(TCN_SELCHANGE, index, true);
  });
}

// An out-of-range index appends. Quiet, because a tab bar makes its first tab current on insert,
// which would otherwise be reported.
int TabCtrl::InsertItem(int index, const std::string& text) {
  auto* t = static_cast<QTabBar*>(widget());
  Quiet q(this);
  if (index < 0 || index > t->count()) index = t->count();
  return t->insertTab(index, FromUtf8(text));
}
bool TabCtrl::DeleteItem(int index) {
  auto* t = static_cast<QTabBar*>(widget());
  if (index < 0 || index >= t->count()) return false;
  // Quiet, because removing the current tab moves the selection to another one.
  Quiet q(this);
  t->removeTab(index);
  return true;
}
bool TabCtrl::DeleteAllItems() {
  auto* t = static_cast<QTabBar*>(widget());
  Quiet q(this);
  while (t->count()) t->removeTab(0);
  return true;
}
int TabCtrl::GetItemCount() const { return static_cast<QTabBar*>(widget())->count(); }
std::string TabCtrl::GetItemText(int index) const {
  return ToUtf8(static_cast<QTabBar*>(widget())->tabText(index));
}
bool TabCtrl::SetItemText(int index, const std::string& text) {
  auto* t = static_cast<QTabBar*>(widget());
  if (index < 0 || index >= t->count()) return false;
  t->setTabText(index, FromUtf8(text));
  return true;
}
int TabCtrl::GetCurSel() const { return static_cast<QTabBar*>(widget())->currentIndex(); }
// Returns the previous index. An out-of-range index changes nothing and returns -1. Quiet, so no
// TCN_SELCHANGE is sent.
int TabCtrl::SetCurSel(int index) {
  auto* t = static_cast<QTabBar*>(widget());
  const int before = t->currentIndex();
  if (index < 0 || index >= t->count()) return -1;
  Quiet q(this);
  t->setCurrentIndex(index);
  return before;
}
void TabCtrl::UserSelect(int index) {
  auto* t = static_cast<QTabBar*>(widget());
  if (!t->isEnabled() || index < 0 || index >= t->count()) return;
  // Not quiet, unlike SetCurSel, so the user's change reaches the dialog.
  t->setCurrentIndex(index);  // currentChanged: TCN_SELCHANGE when it moved
}

// ---- Progress ---------------------------------------------------------------------

Progress::Progress(Dialog* owner, int id, uint32_t style) : Control(owner, id, new QProgressBar(owner->window())) {
  auto* p = static_cast<QProgressBar*>(widget());
  // Starts at 0 in the range 0 to 100, with no percentage text.
  p->setTextVisible(false);
  p->setRange(0, 100);
  p->setValue(0);
  if (style & kVertical) p->setOrientation(Qt::Vertical);
}
void Progress::SetRange(int lo, int hi) { static_cast<QProgressBar*>(widget())->setRange(lo, hi); }
int Progress::SetPos(int pos) {
  auto* p = static_cast<QProgressBar*>(widget());
  const int before = p->value();
  // Clamped to the range, and the previous position is returned: with 0 to 100, SetPos(150) shows
  // 100.
  p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
  return before;
}
int Progress::GetPos() const { return static_cast<QProgressBar*>(widget())->value(); }

// ---- Trackbar ---------------------------------------------------------------------

Trackbar::Trackbar(Dialog* owner, int id, uint32_t style)
    : Control(owner, id, new QSlider((style & kVertical) ? Qt::Vertical : Qt::Horizontal, owner->window())),
      vertical_((style & kVertical) != 0) {
  auto* s = static_cast<QSlider*>(widget());
  // The default range is 0 to 100 until SetRange.
  s->setRange(0, 100);
  // actionTriggered: user actions only, with the position already moved.
  QObject::connect(s, &QSlider::actionTriggered, [this](int action) {
    // Each step or jump sends its code followed by TB_ENDTRACK. A drag sends only TB_THUMBTRACK
    // here; the release handler ends it with TB_THUMBPOSITION and TB_ENDTRACK.
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: Scroll(TB_LINEDOWN); break;
      case QAbstractSlider::SliderSingleStepSub: Scroll(TB_LINEUP); break;
      case QAbstractSlider::SliderPageStepAdd: Scroll(TB_PAGEDOWN); break;
      case QAbstractSlider::SliderPageStepSub: Scroll(TB_PAGEUP); break;
      case QAbstractSlider::SliderToMinimum: Scroll(TB_TOP); break;
      case QAbstractSlider::SliderToMaximum: Scroll(TB_BOTTOM); break;
      case QAbstractSlider::SliderMove: Scroll(TB_THUMBTRACK); return;
      default: return;
    }
    Scroll(TB_ENDTRACK);
  });
  QObject::connect(s, &QSlider::sliderReleased, [this] {
    Scroll(TB_THUMBPOSITION);
    Scroll(TB_ENDTRACK);
  });
}

void Trackbar::Scroll(int code) const {
  // wParam holds the code in its low word and the position in its high word; lParam carries the
  // control id. The message goes to the owner as WM_VSCROLL or WM_HSCROLL by orientation.
  // TB_LINEDOWN at position 30 gives (30 << 16) | TB_LINEDOWN; a negative position keeps only its
  // low 16 bits.
  const WPARAM w = static_cast<WPARAM>((code & 0xFFFF) | ((GetPos() & 0xFFFF) << 16));
  owner()->SendMessage(vertical_ ? WM_VSCROLL : WM_HSCROLL, w, GetDlgCtrlID());
}

void Trackbar::SetRange(int lo, int hi) { static_cast<QSlider*>(widget())->setRange(lo, hi); }
void Trackbar::GetRange(int* lo, int* hi) const {
  *lo = static_cast<QSlider*>(widget())->minimum();
  *hi = static_cast<QSlider*>(widget())->maximum();
}
// The slider clamps the value, and the thumb position is aligned to it because GetPos reads
// sliderPosition.
void Trackbar::SetPos(int pos) {
  auto* s = static_cast<QSlider*>(widget());
  s->setValue(pos);
  s->setSliderPosition(s->value());
}
// sliderPosition follows the thumb during a drag, so notifications sent while dragging carry where
// it is.
int Trackbar::GetPos() const { return static_cast<QSlider*>(widget())->sliderPosition(); }
void Trackbar::SetPageSize(int size) { static_cast<QSlider*>(widget())->setPageStep(size); }

// Simulates a drag to pos, clamped to the range; a disabled slider ignores it.
void Trackbar::UserDrag(int pos) {
  auto* s = static_cast<QSlider*>(widget());
  if (!s->isEnabled()) return;
  s->setSliderDown(true);
  s->setSliderPosition(std::clamp(pos, s->minimum(), s->maximum()));  // SliderMove: TB_THUMBTRACK
  s->setSliderDown(false);  // sliderReleased: TB_THUMBPOSITION, TB_ENDTRACK
}

// Codes other than the six steps are ignored. triggerAction emits actionTriggered, so the
// notifications match a user step.
void Trackbar::UserStep(int code) {
  auto* s = static_cast<QSlider*>(widget());
  if (!s->isEnabled()) return;
  QAbstractSlider::SliderAction a = QAbstractSlider::SliderNoAction;
  switch (code) {
    case TB_LINEUP: a = QAbstractSlider::SliderSingleStepSub; break;
    case TB_LINEDOWN: a = QAbstractSlider::SliderSingleStepAdd; break;
    case TB_PAGEUP: a = QAbstractSlider::SliderPageStepSub; break;
    case TB_PAGEDOWN: a = QAbstractSlider::SliderPageStepAdd; break;
    case TB_TOP: a = QAbstractSlider::SliderToMinimum; break;
    case TB_BOTTOM: a = QAbstractSlider::SliderToMaximum; break;
    default: return;
  }
  s->triggerAction(a);
}

// ---- IpAddress --------------------------------------------------------------------

namespace {

class IpWidget : public QWidget {
 public:
  // Four frameless line edits separated by dot labels, drawn on the base colour so they look like
  // one edit. Focus given to the control goes to the first field.
  explicit IpWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
      fields[i] = new QLineEdit(this);
      fields[i]->setAlignment(Qt::AlignCenter);
      fields[i]->setFrame(false);
      l->addWidget(fields[i], 1);
      if (i < 3) l->addWidget(new QLabel(".", this));
    }
    setFocusProxy(fields[0]);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
  }
  QLineEdit* fields[4] = {};

  // Corrects a field the caret leaves (set by the control).
  std::function<void(int field)> leaving;

  // Moves the caret from one field to another as the common control does:
  // the field left is corrected first, the next field is entered with its
  // text selected, the previous one at its end.
  void EnterField(int from, int field, bool selectAll) {
    // Fields outside 0 to 3 are ignored. leaving(from) runs before the focus moves.
    if (field < 0 || field > 3) return;
    leaving(from);
    fields[field]->setFocus(Qt::OtherFocusReason);
    if (selectAll) {
      fields[field]->selectAll();
    } else {
      fields[field]->deselect();
      fields[field]->end(false);
    }
  }
  // Maps an object to its field index, or -1 for anything else.
  int FieldOf(QObject* o) const {
    for (int i = 0; i < 4; ++i) {
      if (fields[i] == o) return i;
    }
    return -1;
  }
};

// "." (or a blank) moves to the next field once the field holds digits;
// Backspace at the start of a field goes back to the previous one.
class IpKeys : public QObject {
 public:
  IpKeys(IpWidget* w) : QObject(w), w_(w) {}

 protected:
  // A dot or blank is always consumed. Field "192" with the caret at its end moves to field 1 with
  // its text selected. An empty field, or the last field, swallows the dot. Other keys pass on.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return QObject::eventFilter(o, e);
    const int field = w_->FieldOf(o);
    if (field < 0) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    QLineEdit* f = w_->fields[field];
    if (k->text() == "." || k->text() == " ") {
      // A field just entered (its whole text selected) has had nothing typed: the dot is dropped.
      if (!f->text().isEmpty() && f->selectedText().size() < f->text().size() && field < 3) {
        w_->EnterField(field, field + 1, true);
      }
      return true;
    }
    // Only with the caret at 0 and no selection, so Backspace still deletes within the field.
    if (k->key() == Qt::Key_Backspace && field > 0 && f->cursorPosition() == 0 && !f->hasSelectedText()) {
      w_->EnterField(field, field - 1, false);
      return true;
    }
    return false;
  }

 private:
  IpWidget* w_;
};

// A field the caret leaves is corrected; the control's EN_KILLFOCUS follows
// when the focus goes out of the control. A popup (the field's own menu) or
// another window taking the focus (a box, the dialog closing) leaves the
// caret where it was, so the field is kept as it is.
class FocusWatcher : public QObject {
 public:
  FocusWatcher(QObject* parent, IpWidget* w, std::function<void()> left)
      : QObject(parent), w_(w), left_(std::move(left)) {}

 protected:
  // Runs for each field losing the focus, including moves between fields. left_ runs only when the
  // new focus is outside the control, so EN_KILLFOCUS comes once when the focus leaves all four.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::FocusOut) {
      const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
      if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason) w_->leaving(w_->FieldOf(o));
      QWidget* next = QApplication::focusWidget();
      if (next == nullptr || !w_->isAncestorOf(next)) left_();
    }
    return QObject::eventFilter(o, e);
  }

 private:
  IpWidget* w_;
  std::function<void()> left_;
};

}  // namespace

IpAddress::IpAddress(Dialog* owner, int id, uint32_t) : Control(owner, id, new IpWidget(owner->window())) {
  auto* w = static_cast<IpWidget*>(widget());
  // The watcher and the key filter are children of the widget and go with it.
  auto* watcher = new FocusWatcher(w, w, [this] { Notify(EN_KILLFOCUS, true); });
  auto* keys = new IpKeys(w);
  // A window going away takes the focus with it: nothing is corrected then.
  w->leaving = [this, w](int field) {
    if (w->isVisible()) CorrectField(field);
  };
  for (int i = 0; i < 4; ++i) {
    w->fields[i]->installEventFilter(watcher);
    w->fields[i]->installEventFilter(keys);
    // textEdited fires only for typing. The typed text is filtered and stored first; then "192"
    // typed to the end moves to the next field, while "300" becomes 255 with a box and stays
    // selected.
    QObject::connect(w->fields[i], &QLineEdit::textEdited, [this, w, i](const QString& t) {
      StoreTypedField(i, ToUtf8(t));
      // A third digit typed at the end of a field completes it: a value
      // above 255 is corrected and the caret stays to take another, else
      // the caret moves on.
      QLineEdit* f = w->fields[i];
      if (f->text().size() != 3 || f->cursorPosition() != 3) return;
      if (CorrectField(i)) {
        f->selectAll();
      } else if (i < 3) {
        w->EnterField(i, i + 1, true);
      }
    });
  }
}

std::string IpAddress::GetWindowText() const {
  uint32_t a = 0;
  GetAddress(&a);
  return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) +
         "." + std::to_string(a >> 24);
}

void IpAddress::SetWindowText(const std::string& dotted) {
  auto* w = static_cast<IpWidget*>(widget());
  const QStringList parts = FromUtf8(dotted).split('.');
  {
    Quiet q(this);
    for (int i = 0; i < 4; ++i) {
      bool ok = false;
      const int v = i < parts.size() ? parts[i].trimmed().toInt(&ok) : 0;
      w->fields[i]->setText(ok ? QString::number(std::clamp(v, 0, 255)) : QString());
    }
  }
  Notify(EN_CHANGE, false);
}

void IpAddress::SetAddress(uint32_t networkOrder) {
  auto* w = static_cast<IpWidget*>(widget());
  {
    Quiet q(this);
    // The low byte goes to field 0. Every field gets a number, zeros included, so the address is
    // not blank afterwards.
    for (int i = 0; i < 4; ++i) w->fields[i]->setText(QString::number((networkOrder >> (8 * i)) & 0xFF));
  }
  Notify(EN_CHANGE, false);
}

int IpAddress::GetAddress(uint32_t* networkOrder) const {
  auto* w = static_cast<IpWidget*>(widget());
  uint32_t a = 0;
  int filled = 0;
  for (int i = 0; i < 4; ++i) {
    const QString t = w->fields[i]->text();
    if (t.isEmpty()) continue;
    ++filled;
    a |= static_cast<uint32_t>(std::clamp(t.toInt(), 0, 255)) << (8 * i);
  }
  if (networkOrder) *networkOrder = a;
  return filled;
}

bool IpAddress::IsBlank() const { return GetAddress(nullptr) == 0; }

void IpAddress::ClearAddress() {
  auto* w = static_cast<IpWidget*>(widget());
  {
    Quiet q(this);
    for (QLineEdit* f : w->fields) f->clear();
  }
  Notify(EN_CHANGE, false);
}

// Keeps at most three digits, dropping everything else: "3a45" gives "345". A bad field or a
// disabled control returns false.
bool IpAddress::StoreTypedField(int field, const std::string& text) {
  auto* w = static_cast<IpWidget*>(widget());
  if (field < 0 || field > 3 || !w->isEnabled()) return false;
  QString t;
  for (QChar c : FromUtf8(text)) {
    if (c.isDigit() && t.size() < 3) t += c;
  }
  SetTypedField(field, t);
  return true;
}

// The text is set only when it differs, because setText moves the caret to the end.
// IPN_FIELDCHANGED and EN_CHANGE are sent even when nothing changed.
void IpAddress::SetTypedField(int field, const QString& text) {
  auto* w = static_cast<IpWidget*>(widget());
  {
    Quiet q(this);
    if (w->fields[field]->text() != text) w->fields[field]->setText(text);
  }
  NotifyItem(IPN_FIELDCHANGED, field, true);
  Notify(EN_CHANGE, true);
}

void IpAddress::UserTypeField(int field, const std::string& text) {
  // Simulated typing is corrected at once, as if the field had been completed or left.
  if (StoreTypedField(field, text)) CorrectField(field);
}

// As the classic control does when a field is complete (a third digit typed
// at its end) or left: a value above 255 becomes 255, and a box says which
// values a field takes, so the address never silently differs from what
// was typed.
bool IpAddress::CorrectField(int field) {
  auto* w = static_cast<IpWidget*>(widget());
  if (field < 0 || field > 3) return false;
  bool ok = false;
  const int typed = w->fields[field]->text().toInt(&ok);
  // Empty or non-numeric fields, and values up to 255, are left as they are. "999" becomes "255",
  // and a box names 999 and the accepted range. Only a correction returns true.
  if (!ok || typed <= 255) return false;
  SetTypedField(field, "255");
  owner()->MessageBox(std::to_string(typed) + " 是无效项。请指定一个介于 0 和 255 之间的值。", "",
                      MB_OK | MB_ICONEXCLAMATION);
  return true;
}

void IpAddress::UserFocusOut() {
  // Every field is corrected before EN_KILLFOCUS, so the dialog sees the corrected address.
  for (int field = 0; field < 4; ++field) CorrectField(field);
  Notify(EN_KILLFOCUS, true);
}

// ---- DateTimePicker ---------------------------------------------------------------

namespace {

// A click selects the field under it, as in the classic picker, so digits
// typed next replace that field; Qt only moves the cursor there, and digits
// typed in the middle of a field do nothing.
class DateTimeWidget : public QDateTimeEdit {
 public:
  // The widget filters its own line edit's events, so the release arrives in eventFilter below.
  explicit DateTimeWidget(QWidget* parent) : QDateTimeEdit(parent) { lineEdit()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == lineEdit() && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()) {
      // The line edit has placed the cursor (press) before the release arrives.
      const Section under = currentSection();
      // Selecting the section under the click makes the next digits replace that whole field.
      if (under != NoSection) setSelectedSection(under);
    }
    return QDateTimeEdit::eventFilter(o, e);
  }
};

}  // namespace

DateTimePicker::DateTimePicker(Dialog* owner, int id, uint32_t style)
    : Control(owner, id, new DateTimeWidget(owner->window())) {
  auto* d = static_cast<QDateTimeEdit*>(widget());
  // kTimeFormat shows hours, minutes and seconds; otherwise the picker shows the date only.
  d->setDisplayFormat((style & kTimeFormat) ? "HH:mm:ss" : "yyyy-MM-dd");
  QObject::connect(d, &QDateTimeEdit::dateTimeChanged, [this, d](const QDateTime& now) {
    // One notification per change of the value, however Qt splits its signals.
    const bool changed = d->property("qelShown").toDateTime() != now;
    // Stored even while quiet. After SetTime, the next user change is compared with the value code
    // set, not with an older one.
    d->setProperty("qelShown", now);
    if (quiet() || !changed) return;
    Notify(DTN_DATETIMECHANGE, true);
  });
}

bool DateTimePicker::GetTime(SYSTEMTIME* time) const {
  const QDateTime t = static_cast<QDateTimeEdit*>(widget())->dateTime();
  *time = SYSTEMTIME{};
  time->wYear = static_cast<WORD>(t.date().year());
  time->wMonth = static_cast<WORD>(t.date().month());
  // Qt numbers Monday 1 to Sunday 7, so % 7 makes Sunday 0 and keeps Monday 1. Milliseconds stay
  // 0.
  time->wDayOfWeek = static_cast<WORD>(t.date().dayOfWeek() % 7);
  time->wDay = static_cast<WORD>(t.date().day());
  time->wHour = static_cast<WORD>(t.time().hour());
  time->wMinute = static_cast<WORD>(t.time().minute());
  time->wSecond = static_cast<WORD>(t.time().second());
  return true;
}

namespace {
QDateTime FromSystemTime(const SYSTEMTIME& t, const QDateTime& current) {
  QDate d(t.wYear, t.wMonth, t.wDay);
  // A time-only SYSTEMTIME with year, month and day 0 keeps the picker's current date and takes
  // only the time.
  if (!d.isValid()) d = current.date();  // a time-of-day value may carry no date
  return QDateTime(d, QTime(t.wHour, t.wMinute, t.wSecond));
}
}  // namespace

bool DateTimePicker::SetTime(const SYSTEMTIME& time) {
  auto* d = static_cast<QDateTimeEdit*>(widget());
  const QDateTime v = FromSystemTime(time, d->dateTime());
  // An invalid time such as hour 25 fails. Quiet, so setting by code sends no DTN_DATETIMECHANGE.
  if (!v.isValid() || !v.time().isValid()) return false;
  Quiet q(this);
  d->setDateTime(v);
  return true;
}

void DateTimePicker::UserSetTime(const SYSTEMTIME& time) {
  auto* d = static_cast<QDateTimeEdit*>(widget());
  const QDateTime v = FromSystemTime(time, d->dateTime());
  // A disabled picker ignores the call. The value is set quietly, qelShown is updated, and exactly
  // one notification goes out, only when the value really changed.
  if (!d->isEnabled() || !v.isValid()) return;
  const QDateTime before = d->dateTime();
  {
    Quiet q(this);
    d->setDateTime(v);
  }
  d->setProperty("qelShown", d->dateTime());
  if (d->dateTime() != before) Notify(DTN_DATETIMECHANGE, true);
}

// ---- VideoStatic ------------------------------------------------------------------

namespace {

class VideoWidget : public QWidget {
 public:
  explicit VideoWidget(QWidget* parent) : QWidget(parent) {
    // An opaque paint means Qt does not clear the background first; paintEvent covers every pixel,
    // with the picture or with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button pass on to the dialog, as over a classic static.
    setMouseTracking(true);
    setProperty(kPaintsPicturesProperty, true);
  }
  std::function<void(bool dbl)> onClick;  // set for a static with kNotify

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (onClick && e->button() == Qt::LeftButton) onClick(false);
    QWidget::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (onClick && e->button() == Qt::LeftButton) onClick(true);
    QWidget::mouseDoubleClickEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QImage picture;
    if (LatestPicture(this, &picture)) {
      // Without lines, the picture is scaled to the whole widget. With lines, it goes through
      // WithNotLines at the widget's size. Only painted pictures are counted, not black fills.
      if (notLines.empty()) {
        p.drawImage(rect(), picture);
      } else {
        p.drawImage(0, 0, WithNotLines(picture));
      }
      NotePicturePainted(this);
    } else {
      p.fillRect(rect(), Qt::black);
      if (!notLines.empty()) p.drawImage(0, 0, WithNotLines(QImage()));
    }
  }

 public:
  std::vector<std::pair<POINT, POINT>> notLines;  // the lines inverted over every picture

 private:
  // The picture at the widget's size (black without one) with the kept lines inverted.
  QImage WithNotLines(const QImage& picture) const {
    // A 32-bit canvas at the widget's size. The drawing context works directly on its bits, using
    // the canvas's real row stride.
    QImage canvas(size(), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    if (!picture.isNull()) {
      QPainter cp(&canvas);
      cp.drawImage(canvas.rect(), picture);
    }
    HDC dc = qel::CreateImageDC(reinterpret_cast<uint32_t*>(canvas.bits()), canvas.width(), canvas.height(),
                                static_cast<int>(canvas.bytesPerLine()));
    if (dc != nullptr) {
      // R2_NOT inverts each pixel under the pen. The pen and mode are restored before the context
      // is deleted.
      const int rop = qel::SetROP2(dc, qel::R2_NOT);
      const qel::Pen pen = qel::SelectPen(dc, qel::Pen{0, 1});
      for (const auto& [from, to] : notLines) {
        qel::MoveToEx(dc, from.x, from.y, nullptr);
        qel::LineTo(dc, to.x, to.y);
      }
      qel::SelectPen(dc, pen);
      qel::SetROP2(dc, rop);
      qel::DeleteDC(dc);
    }
    return canvas;
  }
};

}  // namespace

VideoStatic::VideoStatic(Dialog* owner, int id, uint32_t style)
    : Control(owner, id, new VideoWidget(owner->window())) {
  // Registering gives the widget the handle pictures are presented to and counted against.
  RegisterWidget(widget());
  if (style & kNotify) {
    static_cast<VideoWidget*>(widget())->onClick = [this](bool dbl) { Notify(dbl ? STN_DBLCLK : STN_CLICKED, true); };
  }
}

// Counts the pictures this static's paint event has drawn.
int VideoStatic::PicturesShown() const { return PicturesPainted(widget()); }

// Toggles a line. An identical line, with the same ends in the same order, is removed, as drawing
// an inverted line twice restores the picture. Otherwise it is added. Either way the static
// repaints.
void VideoStatic::InvertLine(POINT from, POINT to) {
  auto& lines = static_cast<VideoWidget*>(widget())->notLines;
  const auto same = [&](const std::pair<POINT, POINT>& l) {
    return l.first.x == from.x && l.first.y == from.y && l.second.x == to.x && l.second.y == to.y;
  };
  const auto found = std::find_if(lines.begin(), lines.end(), same);
  if (found != lines.end()) {
    lines.erase(found);
  } else {
    lines.emplace_back(from, to);
  }
  // Inverted lines depend on the picture under them: only the static's own
  // paint draws them, so pictures go through it while there are any.
  AllowDirectPictures(widget(), lines.empty());
  widget()->update();
}

std::vector<std::pair<POINT, POINT>> VideoStatic::InvertedLines() const {
  // Returns a copy of the kept lines, in the order they were added.
  return static_cast<VideoWidget*>(widget())->notLines;
}

}  // namespace qel::ui
