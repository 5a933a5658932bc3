// The configuration sheet, the choice of its pages and the tree that mirrors them.
#include "prop_sheet.h"

#include <strings.h>

#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <cstring>

#include "app.h"
#include "language.h"
#include "option_context.h"
#include "page_table.h"
#include "qel/ui/services.h"

namespace qel::config {

namespace {

// Compared with dwDeviceSubType. Kind 2 adds the alarm-host pages; kind 4 with 4 channels adds the
// group page.
constexpr int kKindAlarmHost = 2;
constexpr int kKindVideoServer = 4;
constexpr int kGroupServerChannels = 4;

// Classic system colours of the header bar.
const QColor kAppWorkspace(171, 171, 171);
// The header bar fades from kAppWorkspace at its left end to kMenu at its right end.
const QColor kMenu(240, 240, 240);
const QColor kCaptionText(0, 0, 0);

// Compares at most 10 characters, ignoring case. FactsOf also cuts the product code at 10 bytes.
bool CodeIs(const std::string& code, const char* want) { return strncasecmp(code.c_str(), want, 10) == 0; }

}  // namespace

// Capabilities become flags: any nonzero entry is true. The product code runs to its first NUL
// within 10 bytes; the firmware runs to its NUL or the end of its array.
DeviceFacts FactsOf(const DVR_BRIEF_INFO& b, const uint8_t productId[30]) {
  DeviceFacts f;
  f.kind = b.dwDeviceSubType;
  f.channels = b.dwChannels;
  f.multiMask = b.dwCapability[DVR_CAP_MULTI_MASK] != 0;
  f.guardPost = b.dwCapability[DVR_CAP_FW_GUARD_POST] != 0;
  f.bank = b.dwCapability[DVR_CAP_FW_BANK_ATM] != 0;
  f.behaviour = b.dwCapability[DVR_CAP_FW_BEHAVIOUR] != 0;
  f.subStream = b.dwCapability[DVR_CAP_SUB_STREAM] != 0;
  f.productCode.assign(reinterpret_cast<const char*>(productId), strnlen(reinterpret_cast<const char*>(productId), 10));
  f.firmware.assign(b.szFirmwareVersion, strnlen(b.szFirmwareVersion, sizeof b.szFirmwareVersion));
  return f;
}

// Product codes are tried first, then guardPost, bank and behaviour in that order. An empty result
// leaves out both the analysis page and its tree branch.
std::string ChooseAnalysisPage(const DeviceFacts& f) {
  if (CodeIs(f.productCode, "6180001001")) {
    // Whole strings are compared byte by byte: "V3.10B04" sorts before "V3.10B05" and picks the G
    // page; "V3.10B05" itself picks the S page.
    return std::strcmp(f.firmware.c_str(), "V3.10B05") < 0 ? "COptKT301GVideo" : "COptKT301SVideo";
  }
  if (CodeIs(f.productCode, "6180002001")) return "COptKT301MVideo";
  if (CodeIs(f.productCode, "6180003001")) return "COptKT301SVideo";
  if (f.guardPost) return "COptPageArmyDectVideo";
  if (f.bank) return "COptPageBankDectVideo";
  if (f.behaviour) {
    // Only the first 8 characters are compared, ignoring case. "V3.10B15" and anything sorting
    // after it pick COptAlgSceneObjVideo.
    return strncasecmp(f.firmware.c_str(), "V3.10B15", 8) < 0 ? "COptConductVideo" : "COptAlgSceneObjVideo";
  }
  return {};
}

// The ten fixed pages take indices 0 to 9, which PlanTree's page numbers rely on. An analysis page
// takes index 10, and the alarm-host or group pages follow it.
std::vector<std::string> ChoosePages(const DeviceFacts& f) {
  std::vector<std::string> p = {
      "COptPageGeneralSysStatus",
      "COptPageGeneralDevInfo",
      "COptPageGeneralNetBasicSet",
      "COptPageSceneChannel",
      f.subStream ? "COptPageSceneSubStream" : "COptPageRecordAdvance",
      "COptPageScenePatrol",
      f.guardPost || f.bank ? "COptPagePtzCtrlIA" : "COptPagePtzCtrlDvs",
      f.kind == kKindAlarmHost ? "OptPageDVSDevConfig" : "COptPageUartCtrl",
      f.guardPost || f.behaviour || f.bank ? "COptpageSentryAlarmSet" : "COptpageAlarmSetDVS",
      "COptPageGenralManUser",
  };
  if (std::string a = ChooseAnalysisPage(f); !a.empty()) p.push_back(a);
  if (f.kind == kKindAlarmHost) {
    for (const char* c : {"OptPageDVSAlarmInZone", "OptPageDVSAlarmOutRelate", "OptPageDVSSceneSwitch",
                          "OptPageDVSNVRGroup"}) {
      p.push_back(c);
    }
  } else if (f.kind == kKindVideoServer && f.channels == kGroupServerChannels) {
    p.push_back("OptPageDVSNVRGroup");
  }
  return p;
}

// Each entry holds its text, image, the index of its parent in this same vector (-1 for a top
// item) and a page index. A group item shares its first child's page, so "系统" and "系统状态" both open
// page 0.
std::vector<TreeEntry> PlanTree(const DeviceFacts& f) {
  std::vector<TreeEntry> t = {
      {"系统", 16, -1, 0},
      {"系统状态", 16, 0, 0},
      {"设备信息", 8, 0, 1},
      {"网络", 15, -1, 2},
      {"通道", 25, -1, 3},
      {"通道参数", 25, 4, 3},
      {f.subStream ? "码流参数" : "画质参数", 5, 4, 4},
      {"轮巡参数", 24, 4, 5},
      {"云台", 26, -1, 6},
      {"串口", 26, -1, 7},
      {"报警", 11, -1, 8},
      {"用户", 9, -1, 9},
  };
  // n is the next free page index: 10, or 11 after an analysis page. For example, an alarm host
  // with analysis puts its four pages at 11 to 14.
  int n = 10;
  if (!ChooseAnalysisPage(f).empty()) {
    // This is the index the group item is about to take, which its children name as their parent.
    const int parent = static_cast<int>(t.size());
    t.push_back({"智能", 5, -1, 10});
    t.push_back({"视频分析", 5, parent, 10});
    n = 11;
  }
  if (f.kind == kKindAlarmHost) {
    const int parent = static_cast<int>(t.size());
    t.push_back({"7061", 10, -1, n});
    t.push_back({"报警防区", 11, parent, n});
    t.push_back({"报警输出", 13, parent, n + 1});
    t.push_back({"现场切换", 5, parent, n + 2});
    t.push_back({"设备参数", 23, parent, n + 3});
  } else if (f.kind == kKindVideoServer && f.channels == kGroupServerChannels) {
    const int parent = static_cast<int>(t.size());
    t.push_back({"KT30X", 10, -1, n});
    t.push_back({"DVR参数", 23, parent, n});
  }
  return t;
}

// ---- the sheet ----------------------------------------------------------------------

COptPropSheet::COptPropSheet(const std::string& caption, int startPage)
    : PropertySheet(caption, startPage), startPage_(startPage), current_(startPage) {
  OnNotifyEx(ui::TVN_SELCHANGED, kTreeId, [this](const ui::Notification& n) { OnTreeSelChanged(n); });
  OnCommand(kBackId, [this] { OnBack(); });
}

COptPropSheet::~COptPropSheet() {
  // The pages' windows go with the sheet's window; the page objects after it.
  DestroyWindow();
  pages_.clear();
}

// The sheet owns the page objects in pages_, and they are added in classes_ order, so page index k
// is classes_[k]. Nothing is added when there is no context or no sheet. BuildTree later reads
// facts_.
void COptPropSheet::AddPages(DVR_USER_HANDLE user, uint32_t reserved, COptPropSheet* sheet) {
  OPTION_CONTEXT* c = GetOptionContext();
  if (!c || !sheet) return;
  sheet->user_ = user;
  sheet->reserved_ = reserved;
  sheet->facts_ = FactsOf(c->brief, c->productId);
  sheet->classes_ = ChoosePages(sheet->facts_);
  for (const std::string& name : sheet->classes_) {
    sheet->pages_.push_back(CreatePage(name, user, reserved));
    sheet->AddPage(sheet->pages_.back().get());
  }
}

ui::TreeCtrl* COptPropSheet::Tree() const { return Item<ui::TreeCtrl>(kTreeId); }

void COptPropSheet::ShiftChildrenRight(int dx) {
  // Every child widget moves right, opening the left column. The tree is created after this call,
  // so it stays in place.
  for (QObject* o : window()->children()) {
    if (auto* w = qobject_cast<QWidget*>(o)) w->move(w->x() + dx, w->y());
  }
}

bool COptPropSheet::OnInitDialog() {
  if (topMost_) SetTopMost(true);
  PropertySheet::OnInitDialog();
  QWidget* w = window();
  // The sheet's boxes and those of its pages carry the library's title; the
  // host program keeps its own name for its boxes.
  ui::SetAppName(w, Language().GetString("配置"));
  // The window grows by kShift for the tree column and by 10 in height. It is centred after the
  // resize and before its children are shifted.
  w->resize(w->width() + kShift, w->height() + 10);
  CenterWindow();
  ShiftChildrenRight(kShift);
  if (ui::TabCtrl* tab = GetTabControl()) {
    tab->ShowWindow(false);
    tab->EnableWindow(false);
  }
  const RECT client = GetClientRect();
  auto* tree = static_cast<ui::TreeCtrl*>(
      CreateControl({ui::Kind::Tree, kTreeId, ""}, RECT{7, 7, 7 + kShift, client.bottom - 7}));
  tree->SetImageList(TheApp().TreeImages());
  tree->SetItemHeight(tree->GetItemHeight() + 7);
  auto* note = CreateControl({ui::Kind::Static, kNoteId, Language().GetString("注意: 标识为 *  号的选项会导致录像机重启")},
                             RECT{154, client.bottom - 37, 154 + 450, client.bottom - 7});
  note->widget()->setStyleSheet("color: rgb(255, 0, 0);");
  // Stays an empty rectangle if there is no cancel button. The back button takes cancel's place.
  RECT cancel{};
  for (int id : {ui::IDOK, ui::IDCANCEL}) {
    if (ui::Control* b = GetDlgItem(id)) {
      b->EnableWindow(false);
      b->ShowWindow(false);
      if (id == ui::IDCANCEL) cancel = b->GetWindowRect();
    }
  }
  CreateControl({ui::Kind::Button, kBackId, Language().GetString("返回")}, cancel);
  BuildTree();
  return true;
}

void COptPropSheet::BuildTree() {
  ui::TreeCtrl* tree = Tree();
  if (!tree) return;
  tree->DeleteAllItems();
  treeItems_.clear();
  for (const TreeEntry& e : PlanTree(facts_)) {
    // Each parent must come earlier in PlanTree's list than its children, which is how PlanTree
    // builds it.
    const ui::TreeItem parent = e.parent < 0 ? ui::kTreeRoot : treeItems_[static_cast<size_t>(e.parent)];
    const ui::TreeItem item = tree->InsertItem(Language().GetString(e.text), e.image, e.image, parent);
    tree->SetItemData(item, static_cast<uintptr_t>(e.page));
    treeItems_.push_back(item);
  }
  for (ui::TreeItem item : treeItems_) tree->Expand(item);
  // The item of the page the sheet opened on: the first one that opens it.
  const int opened = GetActiveIndex();
  for (ui::TreeItem item : treeItems_) {
    if (static_cast<int>(tree->GetItemData(item)) == opened) {
      // If selecting raises TVN_SELCHANGED, OnTreeSelChanged compares the page with current_,
      // which starts as startPage.
      tree->SelectItem(item);
      break;
    }
  }
  tree->SetFocus();
}

void COptPropSheet::OnTreeSelChanged(const ui::Notification& n) {
  ui::TreeCtrl* tree = Tree();
  // Item 0 stands for no item.
  if (!tree || n.treeItem == 0) return;
  const int page = static_cast<int>(tree->GetItemData(n.treeItem));
  // A group item and its first child share a page, so moving between them does not switch pages.
  if (page == current_) return;
  SetActivePage(page);
  tree->SetFocus();
  current_ = page;
}

void COptPropSheet::OnBack() { EndDialog(kBackResult); }

std::string COptPropSheet::HeaderText() const {
  ui::PropertyPage* page = GetActivePage();
  if (!page) return {};
  // Gives "address--page title", or an empty string when no page is active.
  return DeviceAddress(user_) + "--" + page->GetWindowText();
}

void COptPropSheet::OnPaint(QPainter& p) {
  const RECT c = GetClientRect();
  // The bar runs from 150 units in to 10 units short of the right edge, 20 pixels high.
  const int left = c.left + 150, right = c.right - 10, top = c.top + 7, bottom = top + 20;
  if (right <= left) return;
  // One-pixel columns whose channels step evenly from the first colour to the second.
  const double span = right - left;
  // For example, with a span of 400 the red channel steps by (240 - 171) / 400 = 0.1725 per
  // column, so column 200 gets 171 + 34.5, truncated to 205.
  const double dr = (kMenu.red() - kAppWorkspace.red()) / span;
  const double dg = (kMenu.green() - kAppWorkspace.green()) / span;
  const double db = (kMenu.blue() - kAppWorkspace.blue()) / span;
  // The loop includes right, so the last column, at i equal to the span, reaches kMenu exactly.
  for (int x = left; x <= right; ++x) {
    const int i = x - left;
    p.setPen(QColor(static_cast<int>(kAppWorkspace.red() + dr * i), static_cast<int>(kAppWorkspace.green() + dg * i),
                    static_cast<int>(kAppWorkspace.blue() + db * i)));
    p.drawLine(x, top, x, bottom - 1);
  }
  // The gradient is drawn even without a page; the caption text needs an active page.
  if (!GetActivePage()) return;
  p.setPen(kCaptionText);
  p.drawText(QRect(left + 3, top, right - left - 3, bottom - top), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             ui::FromUtf8(HeaderText()));
}

}  // namespace qel::config
