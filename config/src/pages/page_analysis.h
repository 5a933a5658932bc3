// The video-analysis pages: the analysis rules of every channel, one rule
// kind and one weekday on show at a time. The guard-post and bank pages edit
// the 1516-byte record (type 157/158), the five scene pages the 2924-byte
// record with one block per rule kind (type 161/162); two scene pages also
// edit the 12-byte person record (type 0x08000017/18). Every channel is read
// when the page is first shown and written on "保存".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "page_records.h"
#include "region_editors.h"
#include "qel/ui/sheet.h"

namespace qel::config {

// The rule kind the device runs (its analysis application).
enum ANALYSIS_RULE_KIND : uint16_t {
  RULE_PEOPLE_COUNT = 1,
  RULE_LEFT_OBJECT = 2,
  RULE_TRIP_LINE = 3,
  RULE_PERIMETER = 4,
  RULE_NON_FACE = 5,
  RULE_OBJECT_LOSS = 6,
  RULE_SENTRY = 7,
  RULE_FIGHT = 8,
};

// One time segment of the analysis schedule: 7 days (Sunday first) of 4
// segments. The end of a day is hour 24, minute 0.
struct ANALYSIS_TIME_SEGMENT {
  uint8_t startMinute;
  uint8_t endMinute;
  uint8_t startHour;
  uint8_t endHour;
  uint8_t sensitivity;  // item index of the segment's sensitivity list
  uint8_t filter;       // item index of the segment's filter list
  uint8_t kept;         // sent back as read
  uint8_t on;
};
static_assert(sizeof(ANALYSIS_TIME_SEGMENT) == 8);

// Byte layout of the three records. The region records inside them are those
// of the region editors (region_editors.h); the pages copy them out and back
// with memcpy.
namespace analysis {
inline constexpr size_t kScheduleOffset = 12;
inline constexpr size_t kDayBytes = 32;
inline constexpr size_t kEnabled = 4, kPlaybackPrompt = 5, kLivePrompt = 6;

// DVR_ANALYSIS_CONFIG (guard-post and bank pages).
inline constexpr size_t kConfigSize = 1516;
inline constexpr size_t kEnabledKind = 10;
inline constexpr size_t kPerimeterMask = 236, kPerimeterObjects = 240, kPerimeterAreas = 268;
inline constexpr size_t kTripLineObjects = 540, kTripLines = 568;
inline constexpr size_t kLeftObjectTime = 616, kLeftObjectReset = 618, kLeftObjectMask = 620;
inline constexpr size_t kLeftObjectObjects = 624, kLeftObjectAreas = 652;
inline constexpr size_t kCountMax = 924, kCountDelay = 926, kCountObjects = 928, kCountArea = 956;
inline constexpr size_t kNonFaceStart = 1024, kNonFaceTerminal = 1026, kNonFaceFace = 1028;
inline constexpr size_t kLossTime = 1036, kLossReset = 1038, kLossMask = 1040, kLossObjects = 1044, kLossAreas = 1072;
inline constexpr size_t kSentryTerminal = 1344, kSentryShiftTime = 1346, kSentryObjects = 1352;
inline constexpr size_t kSentryArea = 1380, kSentryArea2 = 1448;

// DVR_ANALYSIS_CONFIG_EX (scene pages): one ANALYSIS_RULE_BLOCK per kind.
inline constexpr size_t kConfigExSize = 2924;
inline constexpr size_t kBlocks = 236, kBlockSize = 336;
inline constexpr size_t kBlockNumbers = 4, kBlockObjects = 36, kBlockAreas = 64, kSlotSize = 68;
constexpr size_t Block(int kind) { return kBlocks + kBlockSize * static_cast<size_t>(kind - 1); }

// DVR_ANALYSIS_EXTRA (person rectangle).
inline constexpr size_t kExtraSize = 12, kExtraPerson = 4;

// The trip-line and sentry blocks of the scene record keep their regions in
// the slots of the area set; these move them to and from the editors' records.
void ReadTripLineSlots(const Record& r, size_t areas, TRIP_LINE_SET* set, int32_t on[4]);
void WriteTripLineSlots(Record& r, size_t areas, const TRIP_LINE_SET& set, const int32_t on[4]);
void ReadSentrySlots(const Record& r, size_t areas, REGION_POLYGON post[2]);
void WriteSentrySlots(Record& r, size_t areas, const REGION_POLYGON post[2]);
}  // namespace analysis

// One rule kind as a page shows it: the captions of the region and
// standard-object buttons, then the labels (and units) of the controls that
// hold its numbers and lists. An empty text hides its control and the control
// it labels.
struct RuleKindView {
  int kind;
  const char* texts[10];  // 2146, 2147, 2425, 2427, 2426, 2428, 2183, 2379, 2376, 2377
};

struct AnalysisLayout {
  const char* className;
  const ui::DialogTemplate* tmpl;
  bool scene;                                 // the 2924-byte record with a block per kind
  std::vector<RuleKindView> rows;             // in the order of the kind lists
  int firstKind;                              // the kind shown with every channel
  std::vector<std::string> scenes, postModes; // list 2056 for kinds 2 and 7
  bool person;                                // also edits the person record
};

class CAnalysisPage : public ui::PropertyPage {
 public:
  CAnalysisPage(const AnalysisLayout& layout, DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;

  static constexpr int kMaxChannels = 16;

 private:
  size_t RecordSize() const;
  bool IsBank() const;
  const RuleKindView* Row(int kind) const;
  bool ReadChannels(bool restore);
  bool ReadChannel(int i, bool restore);
  void ReadPerson(int i);
  void ShowChannel(int c);
  void ShowRuleKind(int c, int k);
  void ShowSceneKind(int c, int k);
  void ShowDay(int c, int d);
  bool StoreDay(int c, int d);
  bool PickedScene(int* index);
  bool StoreRuleFields(int c, int k);
  bool StoreChannel(int c);
  void ShowSceneNumbers(int k);
  int EnabledKindOf(int c) const;
  bool NumberBounds(int id, int* lo, int* hi) const;
  int EditNumber(int id) const;
  void ShowAll(const std::vector<int>& ids, bool show);
  void ShowScheduleExtras(bool show);
  void ShowLingerEdit();
  void ShowPersonButton();

  void OnChannelChange();
  void OnDayChange();
  void OnRuleKindChange();
  void OnEnableKindChange();
  void OnSceneChange();
  void OnNumberKillFocus(int id);
  void OnCopyDay();
  void OnCopyChannel();
  void OnRegionButton();
  void OnStdObjButton();
  void OnPersonButton();
  void OnRestore();
  void OnSave();
  void ReportError(const char* text);

  const AnalysisLayout& layout_;
  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  std::vector<Record> records_;
  std::vector<Record> persons_;
  std::vector<bool> personRead_;
  int channels_ = 0;
  int channel_ = 0, day_ = 0;
  int shownKind_ = 2;
  int enabledKind_ = 0, enabledCheck_ = 0;  // as last accepted, for putting back
  int shownSegments_ = 0;  // segments of the day on show; the others keep their bytes
  size_t objects_ = 0;     // the standard-object set of the kind on show
  std::string regionCaption_, objectCaption_;
  bool ready_ = false;
};

// Guard-post analysis page (dialog 2835).
class COptPageArmyDectVideo : public CAnalysisPage {
 public:
  COptPageArmyDectVideo(DVR_USER_HANDLE user, uint32_t reserved);
};
// Bank/ATM analysis page (dialog 2840).
class COptPageBankDectVideo : public CAnalysisPage {
 public:
  COptPageBankDectVideo(DVR_USER_HANDLE user, uint32_t reserved);
};
// The scene-analysis pages.
class COptAlgSceneObjVideo : public CAnalysisPage {
 public:
  COptAlgSceneObjVideo(DVR_USER_HANDLE user, uint32_t reserved);
};
class COptConductVideo : public CAnalysisPage {
 public:
  COptConductVideo(DVR_USER_HANDLE user, uint32_t reserved);
};
class COptKT301GVideo : public CAnalysisPage {
 public:
  COptKT301GVideo(DVR_USER_HANDLE user, uint32_t reserved);
};
class COptKT301MVideo : public CAnalysisPage {
 public:
  COptKT301MVideo(DVR_USER_HANDLE user, uint32_t reserved);
};
class COptKT301SVideo : public CAnalysisPage {
 public:
  COptKT301SVideo(DVR_USER_HANDLE user, uint32_t reserved);
};

}  // namespace qel::config
