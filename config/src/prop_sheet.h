// The configuration sheet: a property sheet whose tab row is replaced by a
// tree of pages on the left, with a red note line under the pages, a Back
// button in its modal form and a header bar naming the device and the page.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QELClient.h"
#include "qel/ui/sheet.h"

namespace qel::config {

inline constexpr int kTreeId = 1928;
inline constexpr int kNoteId = 2048;
inline constexpr int kBackId = 2064;
inline constexpr int kBackResult = 0x3025;
inline constexpr int kShift = 140;  // the tree's width beside the pages

// What decides the pages of a device.
struct DeviceFacts {
  uint32_t kind = 0;          // DVR_BRIEF_INFO offset 8 (2 alarm host, 4 video server)
  uint32_t channels = 0;      // offset 24
  bool multiMask = false;     // flag 140
  bool guardPost = false;     // flag 144
  bool bank = false;          // flag 148
  bool behaviour = false;     // flag 152
  bool subStream = false;     // flag 156
  std::string productCode;    // the first 10 characters of the product identity
  std::string firmware;       // the firmware version text
};
DeviceFacts FactsOf(const DVR_BRIEF_INFO& brief, const uint8_t productId[30]);

struct TreeEntry {
  std::string text;  // built-in text (translated when the tree is filled)
  int image;
  int parent;        // index of the parent entry, -1 at the root
  int page;
};

// The page classes of a device, in page order.
std::vector<std::string> ChoosePages(const DeviceFacts& facts);
// The analysis page class, or empty when the device has none.
std::string ChooseAnalysisPage(const DeviceFacts& facts);
// The tree that mirrors the pages.
std::vector<TreeEntry> PlanTree(const DeviceFacts& facts);

class COptPropSheet : public ui::PropertySheet {
 public:
  COptPropSheet(const std::string& caption, int startPage);
  ~COptPropSheet() override;

  // Stores the session and adds the device's pages (nothing without an option context).
  static void AddPages(DVR_USER_HANDLE user, uint32_t reserved, COptPropSheet* sheet);
  bool OnInitDialog() override;
  void OnPaint(QPainter& painter) override;

  void SetTopMostFlag(bool topMost) { topMost_ = topMost; }
  DVR_USER_HANDLE UserHandle() const { return user_; }
  int CurrentPage() const { return current_; }
  const std::vector<std::string>& PageClasses() const { return classes_; }
  ui::TreeCtrl* Tree() const;
  const std::vector<ui::TreeItem>& TreeItems() const { return treeItems_; }
  // The header bar's text: the device address, "--", the active page's caption.
  std::string HeaderText() const;
  // Ids the tree image list and the tree items mirror the pages with.
  void BuildTree();

 private:
  std::vector<std::unique_ptr<ui::PropertyPage>> pages_;
  std::vector<std::string> classes_;
  std::vector<ui::TreeItem> treeItems_;
  DeviceFacts facts_;
  bool topMost_ = false;
  int startPage_;
  int current_;
  DVR_USER_HANDLE user_ = nullptr;
  uint32_t reserved_ = 0;
  void OnTreeSelChanged(const ui::Notification& n);
  void OnBack();
  void ShiftChildrenRight(int dx);
};

}  // namespace qel::config
