// Property sheets and pages. A sheet shows one page at a time above its tab
// row; pages are created the first time they are shown and keep their window
// while the sheet lives. A sheet runs modally or as a child of another window.
#pragma once
#include <string>
#include <vector>

#include "qel/ui/dialog.h"

namespace qel::ui {

class PropertySheet;

class PropertyPage : public Dialog {
 public:
  explicit PropertyPage(const DialogTemplate* tmpl) : Dialog(tmpl) {}
  // Called when the page is about to show; false keeps the previous page.
  virtual bool OnSetActive() { return true; }
  // Called when another page is about to show; false keeps this page.
  virtual bool OnKillActive() { return true; }
  PropertySheet* GetSheet() const { return sheet_; }

 private:
  friend class PropertySheet;
  PropertySheet* sheet_ = nullptr;
};

// Control ids of the sheet's own controls.
inline constexpr int kSheetTabId = 0x3020;

class PropertySheet : public Dialog {
 public:
  PropertySheet(const std::string& caption, int startPage);
  ~PropertySheet() override;

  // The sheet does not own its pages; they must outlive its window.
  void AddPage(PropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* GetPage(int index) const;
  int GetActiveIndex() const { return active_; }
  PropertyPage* GetActivePage() const;
  // Shows the page (creating its window the first time). False for a bad index
  // or when the current page refuses to leave.
  bool SetActivePage(int index);
  TabCtrl* GetTabControl() const;
  // As a child of another window at a pixel rectangle of its client area.
  bool CreateEmbedded(QWidget* parent, const RECT& rect);
  bool OnInitDialog() override;

 protected:
  void CreateControls() override;
  void InitialSize(int* width, int* height) const override;

 private:
  std::vector<PropertyPage*> pages_;
  int start_;
  int active_ = -1;
  void PageSize(int* width, int* height) const;
  RECT PageRect() const;
};

}  // namespace qel::ui
