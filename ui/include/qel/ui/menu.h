// Popup menus and the drop-down button.
//
// A Menu holds items with command ids (strings, separators, checked and
// disabled items). TrackPopupMenu shows it at a screen point and, when the
// user chooses an item, posts WM_COMMAND (the id in the low word, 0 in the
// high word) to the owner dialog, where OnCommand or OnCommandRange takes it.
//
// A DropDownButton takes over a push button of a template: its rightmost 16
// pixels are the arrow part, which opens the button's menu below the button;
// a press on the rest of the button clicks it as usual (BN_CLICKED). A
// callback runs before every mouse press, so the owner can rebuild the menu.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/ui/constants.h"
#include "qel/ui/dialog.h"

class QMenu;
class QObject;

namespace qel::ui {

// Item flags of AppendMenu, and the selectors of the item calls.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT kMenuItemMissing = 0xFFFFFFFFu;  // what the item calls return for no such item

// TrackPopupMenu flags (alignment and button flags are accepted and have no effect here).
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_RETURNCMD = 0x0100;  // return the choice instead of posting it

class Menu {
 public:
  Menu() = default;
  // Appends an item: text and command id, or a separator (MF_SEPARATOR), with
  // MF_CHECKED, MF_GRAYED or MF_DISABLED. False for a text item without text.
  bool AppendMenu(UINT flags, UINT id = 0, const std::string& text = "");
  // Deletes the item given by command id or (MF_BYPOSITION) position.
  bool DeleteMenu(UINT item, UINT flags);
  void RemoveAll();
  int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
  // The command id at a position; 0 for a separator, kMenuItemMissing past the end.
  UINT GetMenuItemID(int pos) const;
  std::string GetMenuString(UINT item, UINT flags) const;
  // MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR of the item, or kMenuItemMissing.
  UINT GetMenuState(UINT item, UINT flags) const;
  // Set MF_CHECKED or MF_UNCHECKED; returns the previous check state or kMenuItemMissing.
  UINT CheckMenuItem(UINT item, UINT flags);
  // Set MF_ENABLED, MF_GRAYED or MF_DISABLED; returns the previous state or kMenuItemMissing.
  UINT EnableMenuItem(UINT item, UINT flags);

  // Shows the menu with its top-left corner at the screen point and waits for
  // the user. The chosen command (0 when none) is returned; unless
  // TPM_RETURNCMD is given it is also posted to owner as WM_COMMAND. A menu
  // without items shows nothing and returns 0.
  UINT TrackPopupMenu(UINT flags, int x, int y, Dialog* owner);
  // An item has been appended since the menu was made (emptying does not clear it).
  bool HadItems() const { return hadItems_; }

 private:
  struct Item {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
  };
  Item* Find(UINT item, UINT flags);
  const Item* Find(UINT item, UINT flags) const;
  std::vector<Item> items_;
  bool hadItems_ = false;
};

class DropDownButton {
 public:
  static constexpr int kArrowWidth = 16;  // pixels at the right that open the menu

  DropDownButton();
  ~DropDownButton();
  DropDownButton(const DropDownButton&) = delete;
  DropDownButton& operator=(const DropDownButton&) = delete;

  // Takes over the push button id of the dialog (after its window exists).
  // The dialog receives the menu's commands. False when there is no such button.
  bool Attach(Dialog* dialog, int id);
  // Called before every press of the mouse on the button, text or arrow part.
  void SetCallback(std::function<void()> beforePress) { beforePress_ = std::move(beforePress); }

  // The button's menu, filled by the owner (typically in the callback).
  Menu& menu() { return menu_; }
  // Set once an item has been appended; never cleared. The arrow part opens
  // the menu only then (an emptied menu shows nothing).
  bool HasItems() const { return menu_.HadItems(); }
  bool MenuShown() const { return menuShown_; }
  int id() const { return id_; }

 private:
  class Filter;
  class ArrowPart;
  friend class Filter;
  // A left press at x pixels from the button's left edge; true when it was the arrow's.
  bool Press(int x);

  Menu menu_;
  Dialog* dialog_ = nullptr;
  int id_ = 0;
  bool menuShown_ = false;
  std::function<void()> beforePress_;
  QObject* filter_ = nullptr;  // owned by the button widget
  QWidget* arrow_ = nullptr;   // owned by the button widget
};

// For the test helpers: an action run on the next menu once it shows, and
// the removal of actions that no menu took.
void QueueMenuAction(std::function<void(QMenu&)> action);
void DropMenuActions();

}  // namespace qel::ui
