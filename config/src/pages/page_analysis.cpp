// The video-analysis pages. All channels' records are read when the page is
// first shown and kept in memory; switching channel, day or shown rule kind
// stores the controls into the record on show, and "保存" writes every
// channel. Bytes no control shows go back as read.
#include "page_analysis.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "option_context.h"
#include "region_editors.h"
#include "result_text.h"
#include "selectors.h"

namespace qel::config {

namespace {

using ui::Kind;
namespace a = analysis;

// Each kind's group: numbers and mask, standard objects, then its regions.
static_assert(a::kPerimeterObjects + sizeof(REGION_RECT_SET) == a::kPerimeterAreas);
// The chain of asserts pins each region field to begin where the one before it ends, so a change
// in the size of a region struct that would shift a kind's offsets stops the build instead of
// misplacing bytes in the record.
static_assert(a::kPerimeterAreas + sizeof(REGION_POLYGON_SET) == a::kTripLineObjects);
static_assert(a::kTripLineObjects + sizeof(REGION_RECT_SET) == a::kTripLines);
// The trip-line group ends where the left-object group's numbers begin, so these asserts also tie
// neighbouring kinds together.
static_assert(a::kTripLines + sizeof(TRIP_LINE_SET) == a::kLeftObjectTime);
static_assert(a::kLeftObjectObjects + sizeof(REGION_RECT_SET) == a::kLeftObjectAreas);
static_assert(a::kLeftObjectAreas + sizeof(REGION_POLYGON_SET) == a::kCountMax);
static_assert(a::kCountObjects + sizeof(REGION_RECT_SET) == a::kCountArea);
// The people-count polygon ends where the face kind's start time begins.
static_assert(a::kCountArea + sizeof(REGION_POLYGON) == a::kNonFaceStart);
static_assert(a::kNonFaceFace + sizeof(REGION_RECT) == a::kLossTime);
static_assert(a::kLossObjects + sizeof(REGION_RECT_SET) == a::kLossAreas);
static_assert(a::kLossAreas + sizeof(REGION_POLYGON_SET) == a::kSentryTerminal);
static_assert(a::kSentryObjects + sizeof(REGION_RECT_SET) == a::kSentryArea);
static_assert(a::kSentryArea + sizeof(REGION_POLYGON) == a::kSentryArea2);
// The second sentry polygon is the last field, so its end is the size of the whole record of the
// guard-post and bank pages.
static_assert(a::kSentryArea2 + sizeof(REGION_POLYGON) == a::kConfigSize);
static_assert(a::kBlockObjects + sizeof(REGION_RECT_SET) == a::kBlockAreas);
static_assert(a::kBlockAreas + sizeof(REGION_POLYGON_SET) == a::kBlockSize);
// Each slot of a scene block's area set is one polygon wide; the trip-line and sentry slot readers
// below step through the set by this size.
static_assert(a::kSlotSize == sizeof(REGION_POLYGON));
// Block 9 would begin exactly at the end of the extended record, so blocks 1 to 8 fill it; this is
// why kinds are looped as 1 to 8.
static_assert(a::Block(9) == a::kConfigExSize);
// The person record ends with its one rectangle.
static_assert(a::kExtraPerson + sizeof(REGION_RECT) == a::kExtraSize);

// Control identifiers shared by the template built below and by the handlers; both must use the
// same number for a control.
constexpr int kChannel = 2120, kDay = 2121, kShownKind = 2024, kEnabledKindList = 2025, kEnabledBox = 2059;
constexpr int kLiveBox = 2259, kPlaybackBox = 2272, kRegion = 2146, kStdObj = 2147, kPerson = 2000;
constexpr int kNumber1 = 2270, kNumber2 = 2271, kNumber3 = 2378, kTerminal = 2273, kScene = 2056;
constexpr int kCopyChannel = 2278, kCopyDay = 2208, kRestore = 2003, kSave = 2155, kUnsupported = 2281;
constexpr int kSensitivityLabel = 2421, kFilterLabel = 2422, kSceneLabel = 2379;
// Per-segment controls, indexed by segment 0 to 3 of the shown day.
constexpr int kStart[4] = {2132, 2133, 2134, 2135}, kEnd[4] = {2136, 2137, 2138, 2139};
constexpr int kSegmentOn[4] = {2203, 2204, 2205, 2206}, kSegmentLabel[4] = {2260, 2261, 2262, 2263};
constexpr int kSensitivity[4] = {2264, 2265, 2266, 2267}, kFilter[4] = {2268, 2269, 2063, 2064};
// The controls a row's texts go to, and the control each one labels (0: none).
constexpr int kTextIds[10] = {2146, 2147, 2425, 2427, 2426, 2428, 2183, 2379, 2376, 2377};
// Pairs with kTextIds by index: when row text t is empty, both its static and the control it
// labels are hidden. For example, text 2 of kind 1 shows static 2425 and edit 2270.
constexpr int kLabelled[10] = {0, 0, kNumber1, 0, kNumber2, 0, kTerminal, kScene, kNumber3, 0};
// Item indexes of list 2056: index 2 of kBehaviours is "滞留", and index 2 of the scene list is the
// one that shows the person button.
constexpr int kLingerBehaviour = 2, kPersonScene = 2;

const std::vector<std::string> kDays = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const std::vector<std::string> kTerminals = {"端子一", "端子二", "端子三", "端子四", "端子五", "端子六"};
// A perimeter behaviour is kept as its index here, in byte 3 of the area slots.
const std::vector<std::string> kBehaviours = {"进入", "出现", "滞留", "全部"};

// Kind numbers 1 to 8 index the names directly; 0 and any number outside 1 to 8 give an empty
// name.
const char* KindName(int kind) {
  static const char* const names[] = {"",         "人数统计",     "遗留物检测", "绊线",    "周界保护",
                                      "非人脸检测", "物品丢失检测", "哨兵管控",   "斗殴检测"};
  return kind >= 1 && kind <= 8 ? names[kind] : "";
}

// Both ends are included, so Numbers(1, 9) gives the nine strings "1" to "9"; from greater than to
// gives an empty list.
std::vector<std::string> Numbers(int from, int to) {
  std::vector<std::string> n;
  for (int i = from; i <= to; ++i) n.push_back(std::to_string(i));
  return n;
}

// editableScene: list 2056 is a drop-down with an edit field; the stored value
// is its selected item all the same.
std::vector<ui::ControlTemplate> AnalysisControls(const std::vector<RuleKindView>& rows, bool scene, bool person,
                                                  bool editableScene) {
  // Kind names follow the order of the rows, so item i of either kind list is row i.
  std::vector<std::string> kinds, channels;
  for (const RuleKindView& r : rows) kinds.push_back(KindName(r.kind));
  // Sixteen channel items are a placeholder; OnInitDialog refills the list with the device's
  // channel count.
  for (int i = 1; i <= 16; ++i) channels.push_back("通道" + std::to_string(i));
  std::vector<std::string> sensitivity = Numbers(1, 9), filter = Numbers(1, 6);
  // On scene pages the sensitivity list gains "自动" as item 0, so 1 to 9 move to items 1 to 9, and
  // the filter list runs 0 to 9.
  if (scene) {
    sensitivity.insert(sensitivity.begin(), "自动");
    filter = Numbers(0, 9);
  }
  // Scene-only controls are hidden on record pages; there the number edits accept only digits,
  // while on scene pages any text is allowed and is bounded when the edit loses focus or is
  // stored.
  const uint32_t sceneOnly = scene ? ui::kStyleNone : ui::kHidden;
  const uint32_t filterStyle = scene ? ui::kStyleNone : ui::kHidden;
  const uint32_t digits = scene ? ui::kStyleNone : ui::kDigits;
  std::vector<ui::ControlTemplate> c = {
      {Kind::Static, ui::IDC_STATIC, "通道", 5, 10, 22, 8},
      {Kind::Combo, kChannel, "", 28, 8, 42, 150, ui::kStyleNone, channels},
      {Kind::Button, kCopyChannel, "复制到...", 73, 7, 45, 14},
      {Kind::Static, ui::IDC_STATIC, "星期", 124, 10, 22, 8},
      {Kind::Combo, kDay, "", 147, 8, 45, 120, ui::kStyleNone, kDays},
      {Kind::Button, kCopyDay, "复制到...", 195, 7, 45, 14},
      {Kind::Check, kEnabledBox, "启动", 248, 9, 35, 10},
      {Kind::Check, kLiveBox, "现场提示", 285, 9, 52, 10},
      {Kind::Check, kPlaybackBox, "回放提示", 285, 21, 52, 10, ui::kHidden},
      {Kind::Static, ui::IDC_STATIC, "智能应用", 5, 30, 40, 8},
      {Kind::Combo, kShownKind, "", 48, 28, 70, 120, ui::kStyleNone, kinds},
      {Kind::Static, ui::IDC_STATIC, "启用类型", 124, 30, 40, 8},
      {Kind::Combo, kEnabledKindList, "", 167, 28, 73, 120, ui::kStyleNone, kinds},
      {Kind::Button, kRegion, "检测区域设置", 5, 46, 72, 14},
      {Kind::Button, kStdObj, "标准探测物设置", 82, 46, 72, 14},
  };
  // The person button exists only on layouts with person records; every later use is guarded by
  // the same flag.
  if (person) c.push_back({Kind::Button, kPerson, "探测人员设置", 159, 46, 72, 14});
  const std::vector<ui::ControlTemplate> numbers = {
      {Kind::Static, 2425, "", 5, 68, 92, 8},
      {Kind::Edit, kNumber1, "", 98, 66, 30, 12, digits},
      {Kind::Static, 2427, "秒", 131, 68, 12, 8},
      {Kind::Static, 2426, "", 150, 68, 92, 8},
      {Kind::Edit, kNumber2, "", 243, 66, 30, 12, digits},
      {Kind::Static, 2428, "秒", 276, 68, 12, 8},
      {Kind::Static, 2183, "", 5, 86, 55, 8},
      {Kind::Combo, kTerminal, "", 62, 84, 50, 120, ui::kStyleNone, kTerminals},
      {Kind::Static, kSceneLabel, "场景", 120, 86, 35, 8, sceneOnly},
      {Kind::Combo, kScene, "", 158, 84, 62, 120, sceneOnly | (editableScene ? ui::kDropDown : ui::kStyleNone)},
      {Kind::Static, 2376, "", 5, 104, 92, 8, sceneOnly},
      {Kind::Edit, kNumber3, "", 98, 102, 30, 12, sceneOnly},
      {Kind::Static, 2377, "秒", 131, 104, 12, 8, sceneOnly},
      {Kind::Static, ui::IDC_STATIC, "开始时间", 75, 124, 55, 8},
      {Kind::Static, ui::IDC_STATIC, "结束时间", 140, 124, 55, 8},
      {Kind::Static, kSensitivityLabel, "灵敏度", 205, 124, 40, 8},
      {Kind::Static, kFilterLabel, scene ? "过滤级" : "噪点量", 255, 124, 40, 8, filterStyle},
  };
  // The number rows are appended after the fixed top rows, so the person button, when present,
  // sits before them in the list.
  c.insert(c.end(), numbers.begin(), numbers.end());
  // Segment s sits 18 units below the one before it, from y = 136: segment 3 (s = 3) is at 190.
  for (int s = 0; s < 4; ++s) {
    const int y = 136 + s * 18;
    c.push_back({Kind::Static, kSegmentLabel[s], "时间段" + std::to_string(s + 1), 5, y + 2, 40, 8});
    c.push_back({Kind::Check, kSegmentOn[s], "", 50, y + 1, 14, 10});
    c.push_back({Kind::DateTime, kStart[s], "", 75, y, 55, 13, ui::kTimeFormat});
    c.push_back({Kind::DateTime, kEnd[s], "", 140, y, 55, 13, ui::kTimeFormat});
    c.push_back({Kind::Combo, kSensitivity[s], "", 205, y, 40, 120, ui::kStyleNone, sensitivity});
    c.push_back({Kind::Combo, kFilter[s], "", 255, y, 40, 120, filterStyle, filter});
  }
  // Hidden until a first read fails with error 4.
  c.push_back({Kind::Static, kUnsupported, "该机器不支持此项配置。", 5, 214, 150, 8, ui::kHidden});
  c.push_back({Kind::Button, kRestore, "恢复", 220, 228, 50, 14});
  c.push_back({Kind::Button, kSave, "保存", 280, 228, 50, 14});
  return c;
}

// Guard-post and bank pages: where each kind keeps its numbers, terminal,
// standard objects and polygon mask (0: none), and its editors' captions.
struct RecordKind {
  // Offsets into the record of the guard-post and bank pages; 0 marks a field the kind does not
  // have.
  int kind;
  size_t number1, number2, terminal, objects, mask;
  const char* regionCaption;
  const char* objectCaption;
};
// Kind 5 has no standard objects and no regions, and kind 3 keeps its lines at a fixed offset
// rather than under a mask, so both carry mask 0.
const RecordKind kRecordKinds[] = {
    {1, a::kCountMax, a::kCountDelay, 0, a::kCountObjects, 0, "统计区域", "标准探测物设置"},
    {2, a::kLeftObjectTime, a::kLeftObjectReset, 0, a::kLeftObjectObjects, a::kLeftObjectMask, "检测区域设置", "标准探测物设置"},
    {3, 0, 0, 0, a::kTripLineObjects, 0, "绊线设置", "标准探测物设置"},
    {4, 0, 0, 0, a::kPerimeterObjects, a::kPerimeterMask, "检测区域设置", "标准探测物设置"},
    {5, a::kNonFaceStart, 0, a::kNonFaceTerminal, 0, 0, "", "标准人脸设置"},
    {6, a::kLossTime, a::kLossReset, 0, a::kLossObjects, a::kLossMask, "检测区域设置", "标准探测物设置"},
    {7, a::kSentryShiftTime, 0, a::kSentryTerminal, a::kSentryObjects, 0, "检测区域设置", "标准探测物设置"},
};
// A linear search returns null for a kind not in the table, such as 8.
const RecordKind* FindRecordKind(int kind) {
  for (const RecordKind& k : kRecordKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// Scene pages: the edits' bounds per kind, applied when an edit loses the
// focus and when it is stored ({lo, hi}; lo > hi: the edit is not bounded).
struct NumberBound {
  // id is the edit, kind the rule kind it bounds, and lo and hi the range.
  int id, kind, lo, hi;
};
// The first entry matching both edit and kind wins; a pair with no entry is unbounded. For
// example, edit 2270 under kind 2 is kept between 20 and 600, as its label says.
constexpr NumberBound kBounds[] = {
    {kNumber3, 1, 0, 600},   {kNumber1, 1, 1, 10},  {kNumber1, 2, 20, 600}, {kNumber1, 5, 10, 180},
    {kNumber1, 6, 10, 600},  {kNumber1, 7, 30, 300}, {kNumber2, 1, 1, 10},  {kNumber2, 2, 10, 600},
    {kNumber2, 4, 1, 60},    {kNumber2, 6, 10, 600}, {kNumber2, 7, 0, 900},
};

// The rows of the guard-post and bank pages, by kind; each page takes its kinds.
const RuleKindView kRecordRows[] = {
    {1, {"计数区域设置", "标准探测物设置", "最大人数限值(1-99)", "", "报警延迟时间(0-600)", "秒", "", "", "", ""}},
    {2, {"检测区域设置", "标准探测物设置", "遗留检测时间(10-600)", "秒", "报警重置时间(10-600)", "秒", "", "", "", ""}},
    {3, {"绊线设置", "标准探测物设置", "", "", "", "", "", "", "", ""}},
    {4, {"检测区域设置", "标准探测物设置", "", "", "", "", "", "", "", ""}},
    {5, {"", "", "启动报警时间(10-180)", "秒", "", "", "辅助报警端子", "", "", ""}},
    {6, {"检测区域设置", "标准探测物设置", "丢失检测时间(10-600)", "秒", "报警重置时间(10-600)", "秒", "", "", "", ""}},
    {7, {"检测区域设置", "标准探测物设置", "换岗时间(30-300)", "秒", "", "", "换岗端子", "", "", ""}},
};
// These texts include those for edit 2378 and the scene list, which only scene pages show.
const RuleKindView kSceneRows[] = {
    {1, {"计数区域设置", "标准探测物设置", "最小人数限值(1-10)", "", "最大人数限值(1-10)", "", "", "", "报警延迟时间(0-600)", "秒"}},
    {2, {"检测区域设置", "标准探测物设置", "遗留检测时间(20-600)", "秒", "报警重置时间(10-600)", "秒", "", "场景", "", ""}},
    {3, {"绊线设置", "标准探测物设置", "", "", "", "", "", "", "", ""}},
    {4, {"检测区域设置", "标准探测物设置", "", "", "滞留时间(1-60)", "秒", "", "周界行为", "", ""}},
    {6, {"检测区域设置", "标准探测物设置", "丢失检测时间(10-600)", "秒", "报警重置时间(10-600)", "秒", "", "", "", ""}},
    {7, {"检测区域设置", "标准探测物设置", "换岗时间(30-300)", "秒", "静止超时(0-900)", "秒", "换岗端子", "场景", "", ""}},
    {8, {"检测区域设置", "标准探测物设置", "", "", "", "", "", "", "", ""}},
};

// Rows come out in the order of the kinds argument, not the table's order; a kind missing from the
// table adds nothing.
template <size_t N>
std::vector<RuleKindView> Rows(const RuleKindView (&table)[N], std::initializer_list<int> kinds) {
  std::vector<RuleKindView> rows;
  // Rows(kRecordRows, {2, 3}) gives the rows of kinds 2 and 3 in that order, which is also the
  // order of the kind lists' items.
  for (int k : kinds) {
    for (const RuleKindView& r : table) {
      if (r.kind == k) rows.push_back(r);
    }
  }
  return rows;
}

// Scene names for kind 2, stored 1-based at block offset 18: item 0 is kept as 1.
const std::vector<std::string> kThreeScenes = {"普通场景", "ATM针孔", "ATM全景"};
const std::vector<std::string> kTwoScenes = {"普通场景", "ATM场景"};
// Post modes for kind 7, stored 1-based at block offset 14.
const std::vector<std::string> kThreeModes = {"近距离单岗", "远距离单岗", "标准模式"};
const std::vector<std::string> kTwoModes = {"近距离单岗", "远距离单岗"};

// A layout with its template, built once.
struct PageKind {
  AnalysisLayout layout;
  ui::DialogTemplate tmpl;
  // The template is built from the layout's own rows and flags, so controls and rows always agree.
  PageKind(AnalysisLayout l, int dialogId, bool editableScene = false) : layout(std::move(l)) {
    tmpl = {dialogId, "视频分析", 340, 250, AnalysisControls(layout.rows, layout.scene, layout.person, editableScene)};
    // The layout points at this object's own template, which is why copying is deleted: a copy
    // would keep pointing at the original's template.
    layout.tmpl = &tmpl;
  }
  PageKind(const PageKind&) = delete;
};

// These objects depend on the tables and lists above already being built, which holds because they
// are defined earlier in this file. In each page, the number after the rows matches the first kind
// of its rows: 2 for the guard page, which has no kind 1.
const PageKind kGuard({"COptPageArmyDectVideo", nullptr, false, Rows(kRecordRows, {2, 3, 4, 6, 7}), 2, {}, {}, false}, 2835);
const PageKind kBank({"COptPageBankDectVideo", nullptr, false, Rows(kRecordRows, {1, 2, 3, 4, 5, 6}), 1, {}, {}, false}, 2840);
const PageKind kAlgScene({"COptAlgSceneObjVideo", nullptr, true, Rows(kSceneRows, {1, 2, 3, 4, 6, 7, 8}), 1, kThreeScenes, kThreeModes, true}, 2846, true);
const PageKind kConduct({"COptConductVideo", nullptr, true, Rows(kSceneRows, {1, 2, 3, 4, 6, 7, 8}), 1, kTwoScenes, kThreeModes, false}, 2854, true);
const PageKind kKT301G({"COptKT301GVideo", nullptr, true, Rows(kSceneRows, {1, 2, 3, 4, 6, 8}), 1, kTwoScenes, {}, false}, 2850);
// This page's rows begin at kind 3, so 3 comes after its rows.
const PageKind kKT301M({"COptKT301MVideo", nullptr, true, Rows(kSceneRows, {3, 4, 7, 8}), 3, {}, kTwoModes, false}, 2851, true);
const PageKind kKT301S({"COptKT301SVideo", nullptr, true, Rows(kSceneRows, {1, 2, 3, 4, 6, 8}), 1, kThreeScenes, {}, true}, 2853);

// Minutes since midnight: 08:30 gives 510. Used only to compare a segment's start with its end.
int Minutes(const SYSTEMTIME& t) { return t.wHour * 60 + t.wMinute; }

}  // namespace

namespace analysis {

// The four slots of the trip-line block carry the lines: byte 1 on, byte 3
// the direction, bytes 4-11 the two end points.
void ReadTripLineSlots(const Record& r, size_t areas, TRIP_LINE_SET* set, int32_t on[4]) {
  // Slot i starts at areas + i * kSlotSize; each coordinate is read as a 16-bit field and
  // narrowed.
  for (size_t i = 0; i < 4; ++i) {
    const size_t slot = areas + i * kSlotSize;
    set->lines[i] = {static_cast<uint16_t>(Get16(r, slot + 4)), static_cast<uint16_t>(Get16(r, slot + 6)),
                     static_cast<uint16_t>(Get16(r, slot + 8)), static_cast<uint16_t>(Get16(r, slot + 10)), r[slot + 3]};
    // Any nonzero byte counts as on, so the editor always gets 0 or 1.
    on[i] = r[slot + 1] != 0 ? 1 : 0;
  }
}

// Only the on byte, the direction byte and the four coordinates are written; the slot's other
// bytes keep what was read.
void WriteTripLineSlots(Record& r, size_t areas, const TRIP_LINE_SET& set, const int32_t on[4]) {
  for (size_t i = 0; i < 4; ++i) {
    const size_t slot = areas + i * kSlotSize;
    const TRIP_LINE& l = set.lines[i];
    Put16(r, slot + 4, l.x1);
    Put16(r, slot + 6, l.y1);
    Put16(r, slot + 8, l.x2);
    Put16(r, slot + 10, l.y2);
    r[slot + 1] = static_cast<uint8_t>(on[i]);
    r[slot + 3] = static_cast<uint8_t>(l.direction);
  }
}

// Slots 0 and 1 of the sentry block are the two posts; only their point
// counts and points are edited.
void ReadSentrySlots(const Record& r, size_t areas, REGION_POLYGON post[2]) {
  // Byte 0 of a slot is its point count and the points start at byte 4; the rest of the struct is
  // zeroed, not read.
  for (size_t i = 0; i < 2; ++i) {
    const size_t slot = areas + i * kSlotSize;
    post[i] = REGION_POLYGON{};
    post[i].count = r[slot];
    std::memcpy(post[i].points, r.data() + slot + 4, sizeof post[i].points);
  }
}

// The mirror of ReadSentrySlots; bytes 1 to 3 of each slot and slots 2 and 3 are left untouched.
void WriteSentrySlots(Record& r, size_t areas, const REGION_POLYGON post[2]) {
  for (size_t i = 0; i < 2; ++i) {
    const size_t slot = areas + i * kSlotSize;
    r[slot] = post[i].count;
    std::memcpy(r.data() + slot + 4, post[i].points, sizeof post[i].points);
  }
}

}  // namespace analysis

// Every channel gets a zeroed record of this layout's size up front, so later indexing by channel
// needs no resizing; persons_ is sized the same way even on pages without person records.
CAnalysisPage::CAnalysisPage(const AnalysisLayout& layout, DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(layout.tmpl),
      layout_(layout),
      user_(user),
      reserved_(reserved),
      records_(kMaxChannels, Record(RecordSize(), 0)),
      persons_(kMaxChannels, Record(a::kExtraSize, 0)),
      personRead_(kMaxChannels, false) {
  // Handlers run only once ready_ is set at the end of OnInitDialog's setup, so notifications
  // raised while the lists are being filled store nothing into the records.
  auto guarded = [this](int code, int id, void (CAnalysisPage::*handler)()) {
    OnNotify(code, id, [this, handler] {
      if (ready_) (this->*handler)();
    });
  };
  guarded(ui::CBN_SELCHANGE, kChannel, &CAnalysisPage::OnChannelChange);
  guarded(ui::CBN_SELCHANGE, kDay, &CAnalysisPage::OnDayChange);
  guarded(ui::CBN_SELCHANGE, kShownKind, &CAnalysisPage::OnRuleKindChange);
  guarded(ui::CBN_SELCHANGE, kEnabledKindList, &CAnalysisPage::OnEnableKindChange);
  guarded(ui::BN_CLICKED, kEnabledBox, &CAnalysisPage::OnEnableKindChange);
  guarded(ui::BN_CLICKED, kCopyChannel, &CAnalysisPage::OnCopyChannel);
  guarded(ui::BN_CLICKED, kCopyDay, &CAnalysisPage::OnCopyDay);
  guarded(ui::BN_CLICKED, kRegion, &CAnalysisPage::OnRegionButton);
  guarded(ui::BN_CLICKED, kStdObj, &CAnalysisPage::OnStdObjButton);
  guarded(ui::BN_CLICKED, kRestore, &CAnalysisPage::OnRestore);
  guarded(ui::BN_CLICKED, kSave, &CAnalysisPage::OnSave);
  // Only scene pages bound their edits when focus leaves; record pages rely on the digits-only
  // style instead.
  if (layout_.scene) {
    guarded(ui::CBN_SELCHANGE, kScene, &CAnalysisPage::OnSceneChange);
    for (int id : {kNumber1, kNumber2, kNumber3}) {
      OnNotify(ui::EN_KILLFOCUS, id, [this, id] {
        if (ready_) OnNumberKillFocus(id);
      });
    }
  }
  if (layout_.person) guarded(ui::BN_CLICKED, kPerson, &CAnalysisPage::OnPersonButton);
}

// Used only to pick the bank's standard-object editor, telling the bank page from the guard page
// by whether its rows include the people-count kind.
bool CAnalysisPage::IsBank() const { return !layout_.scene && Row(RULE_PEOPLE_COUNT) != nullptr; }

// Scene pages use the larger record of eight kind blocks.
size_t CAnalysisPage::RecordSize() const { return layout_.scene ? a::kConfigExSize : a::kConfigSize; }

const RuleKindView* CAnalysisPage::Row(int kind) const {
  for (const RuleKindView& r : layout_.rows) {
    if (r.kind == kind) return &r;
  }
  return nullptr;
}

// The static of an unsupported record is drawn in red.
bool CAnalysisPage::OnInitDialog() {
  // The order matters: the channel count must be known before ReadChannels, and the lists must be
  // filled before ShowChannel selects in them.
  PropertyPage::OnInitDialog();
  Language().TranslateDialog(layout_.className, *this);
  Item<ui::Static>(kUnsupported)->SetTextColour(ui::Rgb(255, 0, 0));
  if (layout_.scene) {
    // Three characters hold at most 999, which covers the largest bound, 900.
    for (int id : {kNumber1, kNumber2, kNumber3}) Item<ui::Edit>(id)->LimitText(3);
  }
  const OPTION_CONTEXT* ctx = GetOptionContext();
  // Without valid device information the count is 0: nothing is read, lastRead stays false, and
  // "恢复" and "保存" are disabled.
  channels_ = ctx && ctx->briefValid ? static_cast<int>(std::min<uint32_t>(ctx->brief.dwChannels, kMaxChannels)) : 0;
  const bool lastRead = ReadChannels(false);
  auto* channelList = Item<ui::ComboBox>(kChannel);
  channelList->ResetContent();
  // The device's count replaces the sixteen template items, so a selection index is always a
  // channel the device has.
  for (int i = 1; i <= channels_; ++i) channelList->AddString(FillFormat(Language().GetString("%d"), {std::to_string(i)}));
  channelList->SetCurSel(0);
  for (int id : {kShownKind, kEnabledKindList}) {
    auto* list = Item<ui::ComboBox>(id);
    // Each item carries its kind number, so selection maps to kind through the item data rather
    // than the item's position.
    for (size_t i = 0; i < layout_.rows.size(); ++i) list->SetItemData(static_cast<int>(i), static_cast<uintptr_t>(layout_.rows[i].kind));
    list->SetCurSel(0);
  }
  ready_ = true;
  ShowChannel(0);
  // Both buttons stay disabled when the last channel read failed.
  GetDlgItem(kRestore)->EnableWindow(lastRead);
  GetDlgItem(kSave)->EnableWindow(lastRead);
  return true;
}

// The read of the first open and of "恢复"; whether the last read succeeded.
// The first open reads every person record before the analysis records and
// sets the editors' polygon counts to 4 in every record read (the sentry
// polygons keep the device's counts), so that each area can be drawn. "恢复"
// reads each channel's person record just before its analysis record and
// leaves every count as the device sent it, so that what the device holds is
// what the page shows and writes back.
bool CAnalysisPage::ReadChannels(bool restore) {
  // At the first open every person record is read before any analysis record; "恢复" reads them one
  // channel at a time in the loop below.
  if (layout_.person && !restore) {
    for (int i = 0; i < channels_; ++i) ReadPerson(i);
  }
  bool lastRead = false;
  for (int i = 0; i < channels_; ++i) {
    if (layout_.person && restore) ReadPerson(i);
    lastRead = ReadChannel(i, restore);
    // The first failure stops the loop; later channels keep what they held, which is zeros at the
    // first open.
    if (!lastRead) break;
    if (restore) continue;
    if (layout_.scene) {
      for (int k : {1, 2, 3, 4, 5, 6, 8}) {
        // Byte 0 of each area slot is its point count; kind 7 is skipped, so the sentry posts keep
        // the device's counts.
        for (size_t s = 0; s < 4; ++s) records_[i][a::Block(k) + a::kBlockAreas + s * a::kSlotSize] = 4;
      }
    } else {
      // Byte 0 of the people-count polygon is its point count.
      records_[i][a::kCountArea] = 4;
    }
  }
  return lastRead;
}

// Reads record i with its channel index in byte 0. A failed read keeps what
// the page holds and reports the failure; a device without the record (error
// 4) is told with the red static at the first open, while "恢复" reports every
// failure as a failed read.
bool CAnalysisPage::ReadChannel(int i, bool restore) {
  // Working on a copy leaves records_[i] untouched when the read fails; byte 0 tells the device
  // which channel, counted from 0.
  Record got = records_[i];
  got[0] = static_cast<uint8_t>(i);
  int returned = 0;
  const int readType = layout_.scene ? DVR_GET_ANALYSIS_CONFIG_EX : DVR_GET_ANALYSIS_CONFIG;
  if (QEL_DVR_GetDVRConfig(user_, readType, got.data(), static_cast<int>(got.size()), &returned)) {
    records_[i] = std::move(got);
    return true;
  }
  const auto error = static_cast<int32_t>(QEL_DVR_GetLastError());
  // Error 4 at the first open shows the red static and its text as a box; every other failure, and
  // every failure during "恢复", reports the error text.
  if (error == 4 && !restore) {
    GetDlgItem(kUnsupported)->ShowWindow(true);
    MessageBox(GetDlgItemText(kUnsupported));
  } else {
    MessageBox(Language().GetString("智能信息获取失败!") + GetErrorText(error), "", ui::MB_OK | ui::MB_ICONERROR);
  }
  return false;
}

// The person record's result is not looked at; only one that was read is written.
void CAnalysisPage::ReadPerson(int i) {
  Record got = persons_[i];
  got[0] = static_cast<uint8_t>(i + 1);
  int returned = 0;
  if (QEL_DVR_GetDVRConfig(user_, DVR_GET_ANALYSIS_EXTRA, got.data(), static_cast<int>(got.size()), &returned)) {
    persons_[i] = std::move(got);
    personRead_[i] = true;
  }
}

// Record pages keep the running kind as a 16-bit field; scene pages take the first block whose
// byte 0 is nonzero, so with blocks 3 and 5 both on the result is 3.
int CAnalysisPage::EnabledKindOf(int c) const {
  if (!layout_.scene) return static_cast<int>(Get16(records_[c], a::kEnabledKind));
  for (int k = 1; k <= 8; ++k) {
    if (records_[c][a::Block(k)] != 0) return k;
  }
  return 0;  // no block on
}

// Every id must name a control in the template, since the result of GetDlgItem is used directly.
void CAnalysisPage::ShowAll(const std::vector<int>& ids, bool show) {
  for (int id : ids) GetDlgItem(id)->ShowWindow(show);
}

// The copy-to-channel button and the segments' lists, which the face rule hides.
void CAnalysisPage::ShowScheduleExtras(bool show) {
  std::vector<int> ids = {kCopyChannel, kSensitivityLabel};
  ids.insert(ids.end(), std::begin(kSensitivity), std::end(kSensitivity));
  if (layout_.scene) {
    ids.push_back(kFilterLabel);
    ids.insert(ids.end(), std::begin(kFilter), std::end(kFilter));
  }
  ShowAll(ids, show);
}

// Nothing is stored here: callers must store the channel on show first. The channel's running kind
// and enabled box are kept in enabledKind_ and enabledCheck_ so that OnEnableKindChange can put
// them back.
void CAnalysisPage::ShowChannel(int c) {
  if (c < 0 || c >= kMaxChannels) return;
  const Record& r = records_[c];
  // Every channel shown starts at day 0 and at the layout's first kind.
  day_ = 0;
  Item<ui::ComboBox>(kDay)->SetCurSel(0);
  CheckDlgButton(kLiveBox, r[a::kLivePrompt] != 0 ? 1 : 0);
  CheckDlgButton(kPlaybackBox, r[a::kPlaybackPrompt] != 0 ? 1 : 0);
  CheckDlgButton(kEnabledBox, r[a::kEnabled] != 0 ? 1 : 0);
  const int enabled = EnabledKindOf(c);
  enabledKind_ = enabled;
  enabledCheck_ = r[a::kEnabled] != 0 ? 1 : 0;
  if (layout_.scene) ShowScheduleExtras(enabled != RULE_NON_FACE);
  // channel_ is set before the kind and day are shown, as their later handlers store into
  // channel_.
  channel_ = c;
  ShowRuleKind(c, layout_.firstKind);
  ShowDay(c, 0);
  // A kind no item shows (0: none runs) leaves the list without a selection,
  // so that a save keeps the stored kind until the operator picks one.
  SelectItemData(Item<ui::ComboBox>(kEnabledKindList), static_cast<uintptr_t>(enabled));
  // Selecting the channel here also puts the list back when a refused store re-shows the current
  // channel.
  Item<ui::ComboBox>(kChannel)->SetCurSel(c);
}

// A kind without a row changes nothing. The person button is hidden first; ShowSceneKind may show
// it again.
void CAnalysisPage::ShowRuleKind(int c, int k) {
  const RuleKindView* row = Row(k);
  if (row == nullptr) return;
  if (layout_.person) GetDlgItem(kPerson)->ShowWindow(false);
  shownKind_ = k;
  SelectItemData(Item<ui::ComboBox>(kShownKind), static_cast<uintptr_t>(k));
  for (int t = 0; t < 10; ++t) {
    // Record pages stop after text 6, leaving the scene-only controls hidden by the template.
    if (!layout_.scene && t >= 7) break;
    const std::string text = row->texts[t];
    const bool show = !text.empty();
    // Each text is looked up in the language table before it is shown.
    if (show) SetDlgItemText(kTextIds[t], FillFormat("%s", {Language().GetString(text)}));
    GetDlgItem(kTextIds[t])->ShowWindow(show);
    if (kLabelled[t] != 0) GetDlgItem(kLabelled[t])->ShowWindow(show);
  }
  if (layout_.scene) {
    ShowSceneKind(c, k);
    return;
  }
  const RecordKind* rk = FindRecordKind(k);
  const Record& r = records_[c];
  if (rk->number1) SetDlgItemText(kNumber1, std::to_string(Get16(r, rk->number1)));
  if (rk->number2) SetDlgItemText(kNumber2, std::to_string(Get16(r, rk->number2)));
  if (rk->terminal) SelectCode(Item<ui::ComboBox>(kTerminal), static_cast<int>(Get16(r, rk->terminal)));
  regionCaption_ = rk->regionCaption;
  objectCaption_ = rk->objectCaption;
  // A kind without standard objects leaves objects_ at the previous kind's offset; OnStdObjButton
  // returns for that kind before using it.
  if (rk->objects) objects_ = rk->objects;
}

// The offsets inside block b are the same ones StoreRuleFields writes, so a field shown here goes
// back where it came from.
void CAnalysisPage::ShowSceneKind(int c, int k) {
  const Record& r = records_[c];
  const size_t b = a::Block(k);
  auto* scene = Item<ui::ComboBox>(kScene);
  auto number = [&](int id, size_t offset) { SetDlgItemText(id, std::to_string(Get16(r, b + offset))); };
  regionCaption_ = "检测区域设置";
  objectCaption_ = "标准探测物设置";
  objects_ = b + a::kBlockObjects;
  switch (k) {
    case 1:
      number(kNumber1, 8);
      number(kNumber2, 10);
      number(kNumber3, 4);
      regionCaption_ = "统计区域";
      break;
    case 2: {
      number(kNumber1, 4);
      number(kNumber2, 6);
      FillCombo(scene, layout_.scenes);
      // The scene is stored 1-based: 1 selects item 0. A value outside the list also selects item
      // 0, so a save would then write 1.
      const int index = static_cast<int>(Get16(r, b + 18)) - 1;
      scene->SetCurSel(index >= 0 && index < scene->GetCount() ? index : 0);
      break;
    }
    case 3:
      regionCaption_ = "绊线设置";
      break;
    case 4:
      FillCombo(scene, kBehaviours);
      // The behaviour is taken from slot 0's byte 3 alone; a store writes it to all four slots.
      SelectCode(scene, r[b + a::kBlockAreas + 3]);
      number(kNumber2, 4);
      break;
    case 7: {
      FillCombo(scene, layout_.postModes);
      SelectCode(Item<ui::ComboBox>(kTerminal), static_cast<int>(Get16(r, b + 12)));
      // Post modes are stored 1-based; a value outside 1 to 3 is treated as mode 3. On a two-mode
      // list, index 2 is past the end, leaving no selection.
      int index = static_cast<int>(Get16(r, b + 14)) - 1;
      if (index < 0 || index > 2) index = 2;
      // A mode the list has no item for selects none, and the stored mode stays.
      scene->SetCurSel(index < scene->GetCount() ? index : -1);
      number(kNumber1, 6);
      number(kNumber2, 16);
      break;
    }
    default:  // 6 and 8
      if (k == 6) {
        number(kNumber1, 4);
        number(kNumber2, 6);
      }
      break;
  }
  // Called after the scene list is filled, since both helpers read its selection.
  ShowLingerEdit();
  ShowPersonButton();
}

// Edit 2271 of the perimeter kind shows only for "滞留", that of the sentry
// kind only for the first post mode.
void CAnalysisPage::ShowLingerEdit() {
  const int scene = Item<ui::ComboBox>(kScene)->GetCurSel();
  const bool hide = (shownKind_ == RULE_PERIMETER && scene != kLingerBehaviour) || (shownKind_ == RULE_SENTRY && scene != 0);
  if (hide) ShowAll({kNumber2, 2426, 2428}, false);
}

// Shown for the left-object kind only when scene item 2 is selected.
void CAnalysisPage::ShowPersonButton() {
  if (!layout_.person) return;
  GetDlgItem(kPerson)->ShowWindow(shownKind_ == RULE_LEFT_OBJECT && Item<ui::ComboBox>(kScene)->GetCurSel() == kPersonScene);
}

// Segments are shown up to the first whose times no picker can hold; the
// segments not shown are disabled and keep their bytes.
void CAnalysisPage::ShowDay(int c, int d) {
  if (d < 0 || d >= 7) return;
  const Record& r = records_[c];
  shownSegments_ = 0;
  bool bad = false;
  for (int s = 0; s < 4; ++s) {
    const auto seg = FieldAt<ANALYSIS_TIME_SEGMENT>(r, a::kScheduleOffset + d * a::kDayBytes + s * 8);
    // Hour 24 is accepted, so a segment may end at 24:00.
    bad = bad || seg.startHour > 24 || seg.endHour > 24 || seg.startMinute > 59 || seg.endMinute > 59;
    for (int id : {kStart[s], kEnd[s], kSegmentOn[s], kSensitivity[s], kFilter[s]}) GetDlgItem(id)->EnableWindow(!bad);
    if (bad) continue;
    Item<ui::DateTimePicker>(kStart[s])->SetTime(PickerTime(seg.startHour, seg.startMinute));
    Item<ui::DateTimePicker>(kEnd[s])->SetTime(PickerTime(seg.endHour, seg.endMinute));
    SelectCode(Item<ui::ComboBox>(kSensitivity[s]), seg.sensitivity);
    SelectCode(Item<ui::ComboBox>(kFilter[s]), seg.filter);
    CheckDlgButton(kSegmentOn[s], seg.on != 0 ? 1 : 0);
    // Only segments counted here are written back by StoreDay; disabled ones keep their bytes and
    // may still show the previous day's values.
    shownSegments_ = s + 1;
  }
  day_ = d;
  if (bad) {
    MessageBox(FillFormat(Language().GetString("时间段%d的时间超出范围,无法显示!"), {std::to_string(shownSegments_ + 1)}), "",
               ui::MB_OK | ui::MB_ICONWARNING);
  }
}

// The scene pages refuse a segment whose end is not after its start; the
// check runs before anything of the day is written.
bool CAnalysisPage::StoreDay(int c, int d) {
  if (d < 0 || d >= 7) return true;
  if (layout_.scene) {
    for (int s = 0; s < shownSegments_; ++s) {
      // Equal times are refused too: 08:00 to 08:00 fails. Record pages skip this check, so
      // StoreDay always returns true there.
      if (Minutes(PickedTime(*this, kStart[s])) >= Minutes(PickedTime(*this, kEnd[s]))) {
        MessageBox(Language().GetString("起始时间不能大于结束时间"));
        return false;
      }
    }
  }
  Record& r = records_[c];
  for (int s = 0; s < shownSegments_; ++s) {
    const size_t at = a::kScheduleOffset + d * a::kDayBytes + s * 8;
    auto seg = FieldAt<ANALYSIS_TIME_SEGMENT>(r, at);
    // Hour and minute start from the stored values before the picked time is stored into them.
    uint32_t h = seg.startHour, m = seg.startMinute;
    StorePickedTime(PickedTime(*this, kStart[s]), true, &h, &m);
    seg.startHour = static_cast<uint8_t>(h);
    seg.startMinute = static_cast<uint8_t>(m);
    h = seg.endHour;
    m = seg.endMinute;
    StorePickedTime(PickedTime(*this, kEnd[s]), true, &h, &m);
    seg.endHour = static_cast<uint8_t>(h);
    seg.endMinute = static_cast<uint8_t>(m);
    PutField(r, at, seg);
    // Within a segment, byte 4 is the sensitivity, byte 5 the filter and byte 7 the on flag.
    StoreSelection(Item<ui::ComboBox>(kSensitivity[s]), r, at + 4);
    StoreSelection(Item<ui::ComboBox>(kFilter[s]), r, at + 5);
    StoreCheck(r, at + 7, 1, IsDlgButtonChecked(kSegmentOn[s]));
  }
  return true;
}

// The bounds of the edit for the kind on show. On the perimeter kind the edit has none unless the
// behaviour is "滞留", since otherwise the edit is hidden.
bool CAnalysisPage::NumberBounds(int id, int* lo, int* hi) const {
  const int scene = Item<ui::ComboBox>(kScene)->GetCurSel();
  for (const NumberBound& b : kBounds) {
    if (b.id != id || b.kind != shownKind_) continue;
    if (shownKind_ == RULE_PERIMETER && scene != kLingerBehaviour) return false;
    *lo = b.lo;
    *hi = b.hi;
    return true;
  }
  return false;
}

// The edit's number for its 16-bit field, pulled into its bounds for the kind
// on show. An edit the user cannot see or change (the stillness time-out of
// a post mode that hides it) is not bounded: it shows, and gives back, the
// number the device sent.
int CAnalysisPage::EditNumber(int id) const {
  // The full 16-bit range is used when the user cannot change the edit, so the stored number
  // passes through unchanged.
  int lo = 0, hi = 0xFFFF;
  if (UserCanChange(*this, id)) NumberBounds(id, &lo, &hi);
  // For kind 2, the text "15" in edit 2270 gives 20.
  return static_cast<int>(LeadingNumber(GetDlgItemText(id), lo, hi));
}

// A number across a bound becomes the bound; any other text stays as typed.
void CAnalysisPage::OnNumberKillFocus(int id) {
  int lo = 0, hi = 0;
  if (!NumberBounds(id, &lo, &hi)) return;
  const long long v = LeadingNumber(GetDlgItemText(id), INT64_MIN, INT64_MAX);
  if (v < lo) SetDlgItemText(id, std::to_string(lo));
  if (v > hi) SetDlgItemText(id, std::to_string(hi));
}

// The item of list 2056 that its text names. Where the list takes typing, the
// selection may still be an item the text no longer shows: the text decides,
// and a text that names no item is refused with a message, as nothing could
// be stored from it. A list showing nothing (a stored value no item shows)
// keeps the value as read (-1).
bool CAnalysisPage::PickedScene(int* index) {
  auto* scene = Item<ui::ComboBox>(kScene);
  *index = scene->GetCurSel();
  const std::string text = scene->GetWindowText();
  // No selection and no text means the value stays as read, reported as -1.
  if (*index < 0 && text.empty()) return true;
  const int named = scene->FindStringExact(-1, text);
  if (named < 0) {
    MessageBox(FillFormat(Language().GetString("请从列表中选择%s"), {GetDlgItemText(kSceneLabel)}));
    return false;
  }
  if (named != *index) {
    scene->SetCurSel(named);
    OnSceneChange();
  }
  *index = named;
  return true;
}

// On record pages the typed decimals are stored without bounds and nothing is refused; only scene
// pages can return false.
bool CAnalysisPage::StoreRuleFields(int c, int k) {
  Record& r = records_[c];
  if (!layout_.scene) {
    const RecordKind* rk = FindRecordKind(k);
    if (rk == nullptr) return true;
    if (rk->number1) StoreDecimal(r, rk->number1, 2, GetDlgItemText(kNumber1));
    if (rk->number2) StoreDecimal(r, rk->number2, 2, GetDlgItemText(kNumber2));
    if (rk->terminal) StoreSelection16(Item<ui::ComboBox>(kTerminal), r, rk->terminal);
    return true;
  }
  const size_t b = a::Block(k);
  int scene = -1;
  // The scene text is checked before any field of the kind is written, so a refusal leaves the
  // block as it was.
  if ((k == RULE_LEFT_OBJECT || k == RULE_PERIMETER || k == RULE_SENTRY) && !PickedScene(&scene)) return false;
  switch (k) {
    case 1: {
      const int lo = EditNumber(kNumber1), hi = EditNumber(kNumber2);
      // Both edits are bounded before they are compared: a minimum of "12" becomes 10 and is
      // refused against a maximum of "3".
      if (lo > hi) {
        MessageBox(Language().GetString("最小人数不能大于最大人数"));
        return false;
      }
      Put16(r, b + 8, static_cast<uint32_t>(lo));
      Put16(r, b + 10, static_cast<uint32_t>(hi));
      Put16(r, b + 4, static_cast<uint32_t>(EditNumber(kNumber3)));
      break;
    }
    case 2:
      Put16(r, b + 4, static_cast<uint32_t>(EditNumber(kNumber1)));
      Put16(r, b + 6, static_cast<uint32_t>(EditNumber(kNumber2)));
      if (scene >= 0) Put16(r, b + 18, static_cast<uint32_t>(scene + 1));
      break;
    case 4: {
      if (scene < 0) break;  // a behaviour no item shows stays, with its linger time
      if (scene == kLingerBehaviour) {
        // The linger time is read unbounded and refused outside 1 to 600, and is written only
        // under the "滞留" behaviour.
        const long long linger = LeadingNumber(GetDlgItemText(kNumber2), INT64_MIN, INT64_MAX);
        if (linger < 1 || linger > 600) {
          MessageBox(Language().GetString("请选择1-600之间的数"));
          return false;
        }
        Put16(r, b + 4, static_cast<uint32_t>(linger));
      }
      // The behaviour goes into byte 3 of all four area slots.
      for (size_t s = 0; s < 4; ++s) r[b + a::kBlockAreas + s * a::kSlotSize + 3] = static_cast<uint8_t>(scene);
      break;
    }
    // Block 5 keeps its terminal at offset 12 and its start time at 4.
    case 5:
      StoreSelection16(Item<ui::ComboBox>(kTerminal), r, b + 12);
      Put16(r, b + 4, static_cast<uint32_t>(EditNumber(kNumber1)));
      break;
    case 6:
      Put16(r, b + 4, static_cast<uint32_t>(EditNumber(kNumber1)));
      Put16(r, b + 6, static_cast<uint32_t>(EditNumber(kNumber2)));
      break;
    // The mode is written only when an item names it; the terminal and both times are always
    // written.
    case 7:
      StoreSelection16(Item<ui::ComboBox>(kTerminal), r, b + 12);
      if (scene >= 0) Put16(r, b + 14, static_cast<uint32_t>(scene + 1));
      Put16(r, b + 6, static_cast<uint32_t>(EditNumber(kNumber1)));
      Put16(r, b + 16, static_cast<uint32_t>(EditNumber(kNumber2)));
      break;
    default:
      break;
  }
  return true;
}

// The three boxes, and on scene pages the running block, are written before any refusal, so they
// stay stored even when this returns false.
bool CAnalysisPage::StoreChannel(int c) {
  Record& r = records_[c];
  StoreCheck(r, a::kLivePrompt, 1, IsDlgButtonChecked(kLiveBox));
  StoreCheck(r, a::kPlaybackPrompt, 1, IsDlgButtonChecked(kPlaybackBox));
  StoreCheck(r, a::kEnabled, 1, IsDlgButtonChecked(kEnabledBox));
  const auto* enabledList = Item<ui::ComboBox>(kEnabledKindList);
  const int sel = enabledList->GetCurSel();
  if (!layout_.scene) {
    if (sel >= 0) Put16(r, a::kEnabledKind, static_cast<uint32_t>(enabledList->GetItemData(sel)));
    // StoreDay cannot refuse on record pages, so its result is not needed here.
    StoreDay(c, day_);
    return StoreRuleFields(c, shownKind_);
  }
  // Exactly one block runs: the one of the kind chosen. Without a choice
  // (a record with every block off) the blocks stay as read.
  if (sel >= 0) {
    const int kind = static_cast<int>(enabledList->GetItemData(sel));
    // For example, with kind 4 chosen, block 4's byte 0 becomes 1 and the other seven become 0.
    for (int k = 1; k <= 8; ++k) r[a::Block(k)] = k == kind ? 1 : 0;
  }
  // The rule fields are stored before the day, so a refused rule leaves the day unwritten.
  return StoreRuleFields(c, shownKind_) && StoreDay(c, day_);
}

// A refused store re-shows the current channel from its record, which puts the list back and
// replaces the typed values with the stored ones.
void CAnalysisPage::OnChannelChange() {
  const int sel = Item<ui::ComboBox>(kChannel)->GetCurSel();
  if (sel < 0) return;
  if (!StoreChannel(channel_)) {
    ShowChannel(channel_);
    return;
  }
  ShowChannel(sel);
}

// A refused day is not written, but the chosen day is shown anyway.
void CAnalysisPage::OnDayChange() {
  const int sel = Item<ui::ComboBox>(kDay)->GetCurSel();
  if (sel < 0) return;
  StoreDay(channel_, day_);
  ShowDay(channel_, sel);
}

// A refused store selects the previous kind again and leaves the controls as typed.
void CAnalysisPage::OnRuleKindChange() {
  auto* list = Item<ui::ComboBox>(kShownKind);
  const int sel = list->GetCurSel();
  if (sel < 0) return;
  const int kind = static_cast<int>(list->GetItemData(sel));
  if (!StoreRuleFields(channel_, shownKind_)) {
    SelectItemData(list, static_cast<uintptr_t>(shownKind_));
    return;
  }
  ShowRuleKind(channel_, kind);
}

// Called for both the kind list and the enabled box. Scene pages only show the schedule extras.
void CAnalysisPage::OnEnableKindChange() {
  auto* list = Item<ui::ComboBox>(kEnabledKindList);
  if (layout_.scene) {
    ShowScheduleExtras(true);
    return;
  }
  const int keptKind = enabledKind_, keptEnabled = enabledCheck_;
  const int sel = list->GetCurSel();
  // With no selection, the kept kind stands.
  const int kind = sel >= 0 ? static_cast<int>(list->GetItemData(sel)) : keptKind;
  enabledKind_ = kind;
  enabledCheck_ = IsDlgButtonChecked(kEnabledBox);
  if (kind != RULE_NON_FACE) {
    ShowScheduleExtras(true);
    return;
  }
  // The face rule runs on channels 1 and 3 only, and on one channel at a time.
  auto putBack = [&](bool enabledToo) {
    enabledKind_ = keptKind;
    SelectItemData(list, static_cast<uintptr_t>(keptKind));
    if (enabledToo) {
      enabledCheck_ = keptEnabled;
      CheckDlgButton(kEnabledBox, keptEnabled);
    }
  };
  // Channel numbers count from 1; only numbers 2 and 4 are refused here. A refusal puts back the
  // kind alone, and the box keeps its new state.
  const int number = channel_ + 1;
  if (number == 2 || number == 4) {
    putBack(false);
    MessageBox(Language().GetString("异常人脸检测只能应用在 1 或 3 通道,请更改通道重新配置!"), "", ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  ShowScheduleExtras(false);
  // With the box unticked, no other channel is checked.
  if (!IsDlgButtonChecked(kEnabledBox)) return;
  // Only the first other channel running the face rule is asked about. "Yes" clears its enabled
  // byte in memory, to be written at save; "No" puts back both the kind and the box.
  for (int i = 0; i < channels_; ++i) {
    if (i == channel_ || Get16(records_[i], a::kEnabledKind) != RULE_NON_FACE || records_[i][a::kEnabled] == 0) continue;
    const std::string n = std::to_string(i + 1);
    const std::string question = FillFormat(
        Language().GetString("通道%d 当前启动了人脸检测,此操作将使 通道%d 的启动状态设置否, 是否继续?"), {n, n});
    if (MessageBox(question, "", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) {
      records_[i][a::kEnabled] = 0;
    } else {
      putBack(true);
    }
    return;
  }
}

// Shows the number-2 edit with its statics before ShowLingerEdit hides them again for behaviours
// or modes that do not use it.
void CAnalysisPage::OnSceneChange() {
  if (shownKind_ == RULE_PERIMETER || shownKind_ == RULE_SENTRY) ShowAll({kNumber2, 2426, 2428}, true);
  ShowLingerEdit();
  ShowPersonButton();
}

// Days 0 to 6 only.
void CAnalysisPage::OnCopyDay() {
  StoreDay(channel_, day_);
  CDlgSelWeek sel;
  sel.m_dwDayMask = 1u << day_;
  if (sel.DoModal(this) != ui::IDOK) return;
  Record& r = records_[channel_];
  const size_t from = a::kScheduleOffset + static_cast<size_t>(day_) * a::kDayBytes;
  for (int d = 0; d < 7; ++d) {
    if (d == day_ || (sel.m_dwDayMask & (1u << d)) == 0) continue;
    std::memmove(r.data() + a::kScheduleOffset + static_cast<size_t>(d) * a::kDayBytes, r.data() + from, a::kDayBytes);
  }
}

// Only channels below the count: a box "全部" ticked while hidden names none.
void CAnalysisPage::OnCopyChannel() {
  StoreChannel(channel_);
  CDlgSelChn sel;
  sel.m_dwChanMask = 1u << channel_;
  sel.m_nCount = channels_;
  if (sel.DoModal(this) != ui::IDOK) return;
  const Record& from = records_[channel_];
  for (int i = 0; i < CDlgSelChn::UsableBoxes(channels_); ++i) {
    if (i == channel_ || (sel.m_dwChanMask & (1u << i)) == 0) continue;
    std::copy(from.begin() + 4, from.end(), records_[i].begin() + 4);
  }
}

// Each editor writes back only when it closes with OK and its region is read back.
void CAnalysisPage::OnRegionButton() {
  Record& r = records_[channel_];
  const std::string caption = Language().GetString(regionCaption_);
  const int channel = channel_ + 1;
  const int k = shownKind_;
  // The face kind has no region.
  if (k == RULE_NON_FACE) return;
  if (layout_.scene) {
    // On scene pages the regions of kind k sit in its block's area set.
    const size_t areas = a::Block(k) + a::kBlockAreas;
    if (k == RULE_TRIP_LINE) {
      TRIP_LINE_SET set{};
      int32_t on[4] = {};
      a::ReadTripLineSlots(r, areas, &set, on);
      CDlgSetStumLineEx editor;
      CDlgSetStumLineEx::SetRegion(user_, channel, &editor, &set, caption.c_str(), on[0], on[1], on[2], on[3]);
      if (editor.DoModal(this) != ui::IDOK) return;
      TRIP_LINE_SET edited{};
      if (CDlgSetStumLineEx::GetRegion(&edited, &editor, &on[0], &on[1], &on[2], &on[3])) {
        a::WriteTripLineSlots(r, areas, edited, on);
      }
      return;
    }
    if (k == RULE_SENTRY) {
      REGION_POLYGON post[2] = {};
      a::ReadSentrySlots(r, areas, post);
      CDlgSetSentryPoly editor;
      editor.m_hUser = user_;
      editor.m_nChannel = channel;
      CDlgSetSentryPoly::SetRegion(caption.c_str(), &editor, &post[0], &post[1]);
      if (editor.DoModal(this) != ui::IDOK) return;
      if (CDlgSetSentryPoly::GetRegion(&editor, &post[0], &post[1])) a::WriteSentrySlots(r, areas, post);
      return;
    }
    auto set = FieldAt<REGION_POLYGON_SET>(r, areas);
    CDlgSetDectPolyB02 editor;
    // The people-count kind edits a single area.
    editor.m_bSingleArea = k == RULE_PEOPLE_COUNT ? 1 : 0;
    CDlgSetDectPolyB02::SetRegion(user_, channel, caption.c_str(), &editor, &set);
    if (editor.DoModal(this) != ui::IDOK) return;
    if (CDlgSetDectPolyB02::GetRegion(&set, &editor)) PutField(r, areas, set);
    return;
  }
  if (k == RULE_PEOPLE_COUNT) {
    auto polygon = FieldAt<REGION_POLYGON>(r, a::kCountArea);
    CDlgSetTotalPoly editor;
    CDlgSetTotalPoly::SetRegion(user_, channel, caption.c_str(), &editor, 1, &polygon);
    if (editor.DoModal(this) != ui::IDOK) return;
    // The editor also reports options, which the record has no field for.
    uint16_t options = 0;  // not kept
    if (CDlgSetTotalPoly::GetRegion(&polygon, &editor, &options)) PutField(r, a::kCountArea, polygon);
  } else if (k == RULE_TRIP_LINE) {
    auto lines = FieldAt<TRIP_LINE_SET>(r, a::kTripLines);
    CDlgSetStumLine editor;
    CDlgSetStumLine::SetRegion(user_, channel, &editor, &lines, caption.c_str());
    if (editor.DoModal(this) != ui::IDOK) return;
    if (CDlgSetStumLine::GetRegion(&lines, &editor)) PutField(r, a::kTripLines, lines);
  } else if (k == RULE_SENTRY) {
    auto postA = FieldAt<REGION_POLYGON>(r, a::kSentryArea), postB = FieldAt<REGION_POLYGON>(r, a::kSentryArea2);
    CDlgSetSentryPoly editor;
    editor.m_hUser = user_;
    editor.m_nChannel = channel;
    CDlgSetSentryPoly::SetRegion(caption.c_str(), &editor, &postA, &postB);
    if (editor.DoModal(this) != ui::IDOK) return;
    if (!CDlgSetSentryPoly::GetRegion(&editor, &postA, &postB)) return;
    PutField(r, a::kSentryArea, postA);
    PutField(r, a::kSentryArea2, postB);
  } else if (const RecordKind* rk = FindRecordKind(k); rk != nullptr && rk->mask != 0) {
    // Only kinds 2, 4 and 6 have a mask in kRecordKinds, so one of these three area sets applies.
    const size_t areas = k == RULE_LEFT_OBJECT ? a::kLeftObjectAreas : k == RULE_PERIMETER ? a::kPerimeterAreas : a::kLossAreas;
    auto set = FieldAt<REGION_POLYGON_SET>(r, areas);
    auto mask = static_cast<uint16_t>(Get16(r, rk->mask));
    CDlgSetDectPoly editor;
    CDlgSetDectPoly::SetRegion(user_, channel, caption.c_str(), &editor, mask, &set);
    if (editor.DoModal(this) != ui::IDOK) return;
    if (!CDlgSetDectPoly::GetRegion(&set, &editor, &mask)) return;
    PutField(r, areas, set);
    Put16(r, rk->mask, mask);
  }
}

// objects_ is the offset ShowRuleKind set for the kind on show.
void CAnalysisPage::OnStdObjButton() {
  if (shownKind_ == RULE_NON_FACE || objects_ == 0) return;
  Record& r = records_[channel_];
  const std::string caption = Language().GetString(objectCaption_);
  auto set = FieldAt<REGION_RECT_SET>(r, objects_);
  std::unique_ptr<CStdObjSetEditor> editor;
  // The editor class depends on the page: scene, bank, or guard post.
  if (layout_.scene) {
    auto b02 = std::make_unique<CDlgSetStdObjB02>();
    // The left-object and loss rules take no target height.
    if (shownKind_ == RULE_LEFT_OBJECT || shownKind_ == RULE_OBJECT_LOSS) b02->m_bShowHeight = 0;
    editor = std::move(b02);
  } else if (IsBank()) {
    editor = std::make_unique<CDlgSetBankStdObj>();
  } else {
    editor = std::make_unique<CDlgSetStdObjEx>();
  }
  CStdObjSetEditor::SetRegion(user_, channel_ + 1, caption.c_str(), editor.get(), &set);
  if (editor->DoModal(this) != ui::IDOK) return;
  if (CStdObjSetEditor::GetRegion(&set, editor.get())) PutField(r, objects_, set);
}

// The edit stays in memory; it is written at save only if the channel's person record was read.
void CAnalysisPage::OnPersonButton() {
  Record& person = persons_[channel_];
  CDlgSetStdObj editor;
  editor.m_hUser = user_;
  editor.m_nChannel = channel_ + 1;
  editor.m_strCaption = Language().GetString("探测人员设置");
  editor.m_rect = FieldAt<REGION_RECT>(person, a::kExtraPerson);
  if (editor.DoModal(this) == ui::IDOK) PutField(person, a::kExtraPerson, editor.m_rect);
}

// Appends the last error's text to the translated message.
void CAnalysisPage::ReportError(const char* text) {
  MessageBox(Language().GetString(text) + LastErrorText(), "",
             ui::MB_OK | ui::MB_ICONERROR);
}

// "恢复" replaces every channel's record and discards the controls' edits. If a read fails, channels
// read before it already hold the device's data, but the controls are not re-shown.
void CAnalysisPage::OnRestore() {
  if (!ReadChannels(true)) return;
  ShowChannel(0);
  MessageBox(Language().GetString("恢复成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

// Every channel is written, each person record only when it was read; the
// first failure stops the save.
void CAnalysisPage::OnSave() {
  if (!StoreChannel(channel_)) return;
  for (int i = 0; i < channels_; ++i) {
    if (layout_.person && personRead_[i]) {
      persons_[i][0] = static_cast<uint8_t>(i + 1);
      if (!WriteRecord(user_, DVR_SET_ANALYSIS_EXTRA, persons_[i])) {
        ReportError("设置失败!");
        return;
      }
    }
    records_[i][0] = static_cast<uint8_t>(i);
    if (!WriteRecord(user_, layout_.scene ? DVR_SET_ANALYSIS_CONFIG_EX : DVR_SET_ANALYSIS_CONFIG, records_[i])) {
      ReportError("设置失败!");
      return;
    }
  }
  MessageBox(Language().GetString("设置成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

// Each page takes a layout of static storage, which outlives the page that refers to it.
COptPageArmyDectVideo::COptPageArmyDectVideo(DVR_USER_HANDLE user, uint32_t reserved)
    : CAnalysisPage(kGuard.layout, user, reserved) {}
COptPageBankDectVideo::COptPageBankDectVideo(DVR_USER_HANDLE user, uint32_t reserved)
    : CAnalysisPage(kBank.layout, user, reserved) {}
COptAlgSceneObjVideo::COptAlgSceneObjVideo(DVR_USER_HANDLE user, uint32_t reserved)
    : CAnalysisPage(kAlgScene.layout, user, reserved) {}
COptConductVideo::COptConductVideo(DVR_USER_HANDLE user, uint32_t reserved)
    : CAnalysisPage(kConduct.layout, user, reserved) {}
COptKT301GVideo::COptKT301GVideo(DVR_USER_HANDLE user, uint32_t reserved)
    : CAnalysisPage(kKT301G.layout, user, reserved) {}
COptKT301MVideo::COptKT301MVideo(DVR_USER_HANDLE user, uint32_t reserved)
    : CAnalysisPage(kKT301M.layout, user, reserved) {}
COptKT301SVideo::COptKT301SVideo(DVR_USER_HANDLE user, uint32_t reserved)
    : CAnalysisPage(kKT301S.layout, user, reserved) {}

}  // namespace qel::config
