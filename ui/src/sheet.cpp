// Property sheets: a tab row over a page area and OK / Cancel buttons. Pages
// get their window the first time they are shown, inside the rectangle below
// the tab row wherever the tab control stands at that time.
#include "qel/ui/sheet.h"

#include "qel/ui/services.h"

#include <QTabBar>
#include <QWidget>

namespace qel::ui {

namespace {
// Layout sizes in pixels for the margin around everything, the tab row, and the OK / Cancel
// buttons. InitialSize, CreateControls and PageRect all compute positions from them, so a change
// to one moves every part of the sheet consistently.
constexpr int kMargin = 7;
constexpr int kTabRowHeight = 24;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// Pages without a template get the size of a typical page.
constexpr int kDefaultPageCx = 350;
constexpr int kDefaultPageCy = 240;
}  // namespace

PropertySheet::PropertySheet(const std::string& caption, int startPage) : Dialog(nullptr), start_(startPage) {
  SetWindowText(caption);
  // Picking a tab asks the sheet to switch pages. If the switch fails (the page being left refuses
  // in OnKillActive, or the new page's window cannot be made), the tab selection is put back on
  // the page that is still active.
  OnNotify(TCN_SELCHANGE, kSheetTabId, [this] {
    if (TabCtrl* t = GetTabControl()) {
      const int want = t->GetCurSel();
      if (!SetActivePage(want)) t->SetCurSel(active_);
    }
  });
  OnCommand(IDOK, [this] { OnOK(); });
  OnCommand(IDCANCEL, [this] { OnCancel(); });
}

PropertySheet::~PropertySheet() = default;

// A null page is ignored. The tab is appended at once only if the tab control already exists;
// OnInitDialog rebuilds every tab from pages_ anyway.
void PropertySheet::AddPage(PropertyPage* page) {
  if (!page) return;
  page->sheet_ = this;
  pages_.push_back(page);
  if (TabCtrl* t = GetTabControl()) t->InsertItem(-1, page->GetWindowText());
}

PropertyPage* PropertySheet::GetPage(int index) const {
  // Any index out of range gives null, including the -1 that OnInitDialog puts in active_ before
  // the first page is shown.
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

PropertyPage* PropertySheet::GetActivePage() const { return GetPage(active_); }

TabCtrl* PropertySheet::GetTabControl() const { return Item<TabCtrl>(kSheetTabId); }

// Each direction takes the largest template separately: templates of 200x150 and 180x220 give a
// 200x220 page area. A direction where no template is larger than zero falls back to the typical
// page size. The result is converted from dialog units to pixels.
void PropertySheet::PageSize(int* width, int* height) const {
  int cx = 0, cy = 0;
  for (PropertyPage* p : pages_) {
    if (const DialogTemplate* t = p->dialogTemplate()) {
      cx = std::max(cx, t->cx);
      cy = std::max(cy, t->cy);
    }
  }
  *width = DluToPixelsX(cx > 0 ? cx : kDefaultPageCx);
  *height = DluToPixelsY(cy > 0 ? cy : kDefaultPageCy);
}

// The 8 is the tab frame's border, 4 on each side as PageRect's offsets show. With a 500x400 page
// area, the width is 500+8+14=522 and the height is 7+24+400+8+7+23+7=476.
void PropertySheet::InitialSize(int* width, int* height) const {
  int pw = 0, ph = 0;
  PageSize(&pw, &ph);
  *width = pw + 8 + 2 * kMargin;
  *height = kMargin + kTabRowHeight + ph + 8 + kMargin + kButtonHeight + kMargin;
}

// The tab control is first created tall enough to frame the pages. The buttons sit one margin
// below it and are right-aligned with its edge. With a 500-pixel page area, right is 515, so
// Cancel spans 440..515 and OK spans 359..434, 6 pixels to Cancel's left.
void PropertySheet::CreateControls() {
  int pw = 0, ph = 0;
  PageSize(&pw, &ph);
  const int tabBottom = kMargin + kTabRowHeight + ph + 8;
  CreateControl({Kind::Tab, kSheetTabId, ""}, RECT{kMargin, kMargin, kMargin + pw + 8, tabBottom});
  const int right = kMargin + pw + 8;
  const int y = tabBottom + kMargin;
  const StandardButtonTexts texts = GetStandardButtonTexts();
  CreateControl({Kind::Button, IDOK, texts.ok, 0, 0, 0, 0, kDefault},
                RECT{right - 2 * kButtonWidth - 6, y, right - kButtonWidth - 6, y + kButtonHeight});
  CreateControl({Kind::Button, IDCANCEL, texts.cancel}, RECT{right - kButtonWidth, y, right, y + kButtonHeight});
  // The tab row covers only its tabs; the page area below it is the sheet's own.
  if (TabCtrl* t = GetTabControl()) t->widget()->resize(t->widget()->width(), kTabRowHeight);
}

// The page goes 4 pixels inside the tab frame and 4 pixels below the tab row, at the tab control's
// current position when it exists. Otherwise the position that CreateControls uses is assumed. The
// size is always PageSize.
RECT PropertySheet::PageRect() const {
  int pw = 0, ph = 0;
  PageSize(&pw, &ph);
  RECT r{kMargin + 4, kMargin + kTabRowHeight + 4, 0, 0};
  if (TabCtrl* t = GetTabControl()) {
    const RECT tr = t->GetWindowRect();
    r.left = tr.left + 4;
    r.top = tr.top + kTabRowHeight + 4;
  }
  r.right = r.left + pw;
  r.bottom = r.top + ph;
  return r;
}

// Rebuilding the tabs from pages_ lists each page once, however the tab control and AddPage calls
// were ordered. Setting active_ to -1 stops SetActivePage from treating the start page as already
// current, so it creates and activates that page.
bool PropertySheet::OnInitDialog() {
  if (TabCtrl* t = GetTabControl()) {
    t->DeleteAllItems();
    for (PropertyPage* p : pages_) t->InsertItem(-1, p->GetWindowText());
  }
  Dialog::OnInitDialog();
  const int start = start_ >= 0 && start_ < GetPageCount() ? start_ : 0;
  active_ = -1;
  SetActivePage(start);
  return true;
}

// This fails with nothing changed if the index is out of range or the sheet has no window yet.
// Re-selecting the shown page only shows it again. Otherwise the current page may refuse to be
// left. The next page's window is created on first use at PageRect. Only then do active_ and the
// tab selection move to the new page.
bool PropertySheet::SetActivePage(int index) {
  PropertyPage* next = GetPage(index);
  if (!next || !HasWindow()) return false;
  PropertyPage* current = GetActivePage();
  if (current == next && next->HasWindow()) {
    next->ShowWindow(true);
    return true;
  }
  if (current && current->HasWindow()) {
    if (!current->OnKillActive()) return false;
    current->ShowWindow(false);
  }
  if (!next->HasWindow() && !next->CreateChild(window(), PageRect())) return false;
  active_ = index;
  if (TabCtrl* t = GetTabControl()) t->SetCurSel(index);
  next->OnSetActive();
  next->ShowWindow(true);
  Invalidate();
  return true;
}

// The sheet becomes a child window of parent at rect instead of a window of its own.
bool PropertySheet::CreateEmbedded(QWidget* parent, const RECT& rect) { return CreateChild(parent, rect); }

}  // namespace qel::ui
