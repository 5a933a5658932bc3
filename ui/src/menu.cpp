// Popup menus on QMenu, and the drop-down button: an event filter on a
// template's push button that sends presses in its arrow part to the menu,
// and a child widget that draws the arrow part over the button's right edge.
#include "qel/ui/menu.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace qel::ui {

namespace {

std::deque<std::function<void(QMenu&)>>& MenuActions() {
  static std::deque<std::function<void(QMenu&)>> actions;
  return actions;
}

constexpr UINT kStateBits = MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR;

}  // namespace

void QueueMenuAction(std::function<void(QMenu&)> action) { MenuActions().push_back(std::move(action)); }
void DropMenuActions() { MenuActions().clear(); }

// ---- Menu -----------------------------------------------------------------------

bool Menu::AppendMenu(UINT flags, UINT id, const std::string& text) {
  Item item;
  item.flags = flags & kStateBits;
  if (!(flags & MF_SEPARATOR)) {
    if (text.empty()) return false;
    item.id = id;
    item.text = text;
  }
  items_.push_back(std::move(item));
  hadItems_ = true;
  return true;
}

Menu::Item* Menu::Find(UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) return item < items_.size() ? &items_[item] : nullptr;
  for (Item& i : items_) {
    if (!(i.flags & MF_SEPARATOR) && i.id == item) return &i;
  }
  return nullptr;
}

const Menu::Item* Menu::Find(UINT item, UINT flags) const { return const_cast<Menu*>(this)->Find(item, flags); }

bool Menu::DeleteMenu(UINT item, UINT flags) {
  Item* i = Find(item, flags);
  if (i == nullptr) return false;
  items_.erase(items_.begin() + (i - items_.data()));
  return true;
}

void Menu::RemoveAll() { items_.clear(); }

UINT Menu::GetMenuItemID(int pos) const {
  if (pos < 0 || pos >= GetMenuItemCount()) return kMenuItemMissing;
  return items_[static_cast<size_t>(pos)].id;
}

std::string Menu::GetMenuString(UINT item, UINT flags) const {
  const Item* i = Find(item, flags);
  return i ? i->text : std::string{};
}

UINT Menu::GetMenuState(UINT item, UINT flags) const {
  const Item* i = Find(item, flags);
  return i ? i->flags : kMenuItemMissing;
}

UINT Menu::CheckMenuItem(UINT item, UINT flags) {
  Item* i = Find(item, flags);
  if (i == nullptr) return kMenuItemMissing;
  const UINT was = i->flags & MF_CHECKED;
  i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return was;
}

UINT Menu::EnableMenuItem(UINT item, UINT flags) {
  Item* i = Find(item, flags);
  if (i == nullptr) return kMenuItemMissing;
  const UINT was = i->flags & (MF_GRAYED | MF_DISABLED);
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return was;
}

UINT Menu::TrackPopupMenu(UINT flags, int x, int y, Dialog* owner) {
  if (items_.empty() || !EnsureApplication()) return 0;
  QMenu menu(owner ? owner->window() : nullptr);
  UINT chosen = 0;
  for (const Item& i : items_) {
    if (i.flags & MF_SEPARATOR) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(FromUtf8(i.text));
    a->setData(i.id);
    a->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
    a->setCheckable((i.flags & MF_CHECKED) != 0);
    a->setChecked((i.flags & MF_CHECKED) != 0);
    const UINT id = i.id;
    QObject::connect(a, &QAction::triggered, &menu, [&chosen, id] { chosen = id; });
  }
  if (!MenuActions().empty()) {
    auto action = std::move(MenuActions().front());
    MenuActions().pop_front();
    // Once the menu shows and its loop runs, as a user's action would come.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu, action] {
      QTimer::singleShot(0, &menu, [&menu, action] {
        action(menu);
        if (menu.isVisible()) menu.close();  // an action that chose nothing dismisses the menu
      });
    });
  }
  menu.exec(QPoint(x, y));
  if (chosen != 0 && !(flags & TPM_RETURNCMD) && owner != nullptr) {
    owner->PostMessage(WM_COMMAND, MakeWParam(static_cast<int>(chosen), 0), 0);
  }
  return chosen;
}

// ---- DropDownButton ---------------------------------------------------------------

// Draws the arrow part: a sunken edge while the menu is shown, the two
// separator lines and a down-pointing triangle (rows of 1, 3, 5 and 7 pixels,
// the tip at the part's centre), grey when the button is disabled.
class DropDownButton::ArrowPart : public QWidget {
 public:
  ArrowPart(DropDownButton* owner, QWidget* button) : QWidget(button), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Place();
  }
  void Place() {
    const QWidget* b = parentWidget();
    // The item rectangle shrunk by 2 pixels; the part is its rightmost 16.
    setGeometry(b->width() - 2 - kArrowWidth, 2, kArrowWidth, b->height() - 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPalette& pal = parentWidget()->palette();
    const bool enabled = parentWidget()->isEnabled();
    if (owner_->menuShown_ && enabled) {
      p.setPen(pal.color(QPalette::Dark));
      p.drawLine(0, 0, width() - 1, 0);
      p.drawLine(0, 0, 0, height() - 1);
      p.setPen(pal.color(QPalette::Light));
      p.drawLine(width() - 1, 0, width() - 1, height() - 1);
      p.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(1, 0, 1, height() - 1);
    const QColor ink = enabled ? pal.color(QPalette::WindowText)
                               : pal.color(QPalette::Disabled, QPalette::WindowText);
    const bool down = static_cast<QAbstractButton*>(parentWidget())->isDown();
    const int cx = width() / 2 + (down ? 1 : 0);
    const int cy = height() / 2 + (down ? 1 : 0);
    p.setPen(ink);
    for (int row = 0; row < 4; ++row) p.drawLine(cx - row, cy - row, cx + row, cy - row);
  }

 private:
  DropDownButton* owner_;
};

class DropDownButton::Filter : public QObject {
 public:
  Filter(DropDownButton* owner, QWidget* button) : QObject(button), owner_(owner) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* button = static_cast<QWidget*>(o);
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton || !button->isEnabled()) break;
        return owner_->Press(m->position().toPoint().x());
      }
      case QEvent::Resize:
        if (owner_->arrow_) static_cast<ArrowPart*>(owner_->arrow_)->Place();
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::EnabledChange:
      case QEvent::PaletteChange:
        if (owner_->arrow_) owner_->arrow_->update();
        break;
      default:
        break;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  DropDownButton* owner_;
};

DropDownButton::DropDownButton() = default;

DropDownButton::~DropDownButton() {
  // The parts live on the button widget; they go with this object when the button outlives it.
  if (filter_ == nullptr) return;
  QObject* filter = filter_;
  QWidget* arrow = arrow_;
  QObject::disconnect(filter, &QObject::destroyed, nullptr, nullptr);
  delete arrow;
  delete filter;
}

bool DropDownButton::Attach(Dialog* dialog, int id) {
  Button* b = dialog ? dialog->Item<Button>(id) : nullptr;
  if (b == nullptr || filter_ != nullptr) return false;
  dialog_ = dialog;
  id_ = id;
  QWidget* w = b->widget();
  filter_ = new Filter(this, w);
  arrow_ = new ArrowPart(this, w);
  arrow_->show();
  w->installEventFilter(filter_);
  // The widget may go with its dialog window before this object: forget the parts then.
  QObject::connect(filter_, &QObject::destroyed, [this] {
    filter_ = nullptr;
    arrow_ = nullptr;
  });
  return true;
}

bool DropDownButton::Press(int x) {
  if (beforePress_) beforePress_();
  if (dialog_ == nullptr || !dialog_->HasWindow()) return true;
  Button* b = dialog_->Item<Button>(id_);
  if (b == nullptr) return true;
  QWidget* w = b->widget();
  if (menuShown_) {
    menuShown_ = false;
    if (arrow_) arrow_->update();
    return true;
  }
  if (x >= w->width() - kArrowWidth && HasItems()) {
    menuShown_ = true;
    w->setFocus(Qt::MouseFocusReason);
    if (arrow_) arrow_->update();
    const QPoint at = w->mapToGlobal(QPoint(0, w->height()));
    menu_.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x(), at.y(), dialog_);
    menuShown_ = false;
    if (arrow_) arrow_->update();
    return true;
  }
  return false;  // the button takes the press as a click of its text part
}

}  // namespace qel::ui
