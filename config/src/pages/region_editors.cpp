// The video-analysis region editors (first outline: the interfaces link and
// every run ends as cancelled; the editing follows).
#include "region_editors.h"

#include <cstring>

#include "language.h"
#include "option_context.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kVideo = 2218;

ui::DialogTemplate MakeTemplate(int id, const char* caption) {
  return ui::DialogTemplate{id, caption, 380, 300, {
      {Kind::Video, kVideo, "", 7, 7, 366, 264, ui::kBorder},
      {Kind::Button, ui::IDOK, "确定", 267, 279, 50, 14, ui::kDefault},
      {Kind::Button, ui::IDCANCEL, "取消", 323, 279, 50, 14},
  }};
}

const ui::DialogTemplate kStdObj = MakeTemplate(2822, "标准探测物设置");
const ui::DialogTemplate kDectPoly = MakeTemplate(2823, "检测区域设置");
const ui::DialogTemplate kStumLine = MakeTemplate(2824, "绊线设置");
const ui::DialogTemplate kSentryPoly = MakeTemplate(2833, "岗哨检测区域设置");
const ui::DialogTemplate kStdObjEx = MakeTemplate(2838, "标准探测物设置");
const ui::DialogTemplate kTotalPoly = MakeTemplate(2841, "检测区域设置");
const ui::DialogTemplate kBankStdObj = MakeTemplate(2842, "标准探测物设置");
const ui::DialogTemplate kStdObjB02 = MakeTemplate(2847, "标准探测物设置");
const ui::DialogTemplate kDectPolyB02 = MakeTemplate(2848, "检测区域设置");

void Start(CRegionEditor* e, DVR_USER_HANDLE user, int channel, const char* caption) {
  e->m_hUser = user;
  e->m_nChannel = channel;
  e->m_strCaption = caption != nullptr ? caption : "";
}

}  // namespace

VideoEdgeVal::VideoEdgeVal() {
  const OPTION_CONTEXT* ctx = GetOptionContext();
  if (ctx != nullptr && ctx->videoStandard == 1) m_wRefHeight = 240;
}

CRegionEditor::CRegionEditor(const ui::DialogTemplate* tmpl, const char* className)
    : Dialog(tmpl), className_(className) {}
CRegionEditor::~CRegionEditor() = default;
bool CRegionEditor::OnInitDialog() {
  Dialog::OnInitDialog();
  Language().TranslateDialog(className_, *this);
  EndDialog(ui::IDCANCEL);
  return true;
}
void CRegionEditor::OnOK() { Dialog::OnOK(); }
void CRegionEditor::OnDestroy() {}
void CRegionEditor::StopLiveView() {}
void QEL_CALL CRegionEditor::DrawRegionCallback(DVR_REAL_HANDLE, HDC dc, int32_t width, int32_t height, void* user) {
  if (user != nullptr) static_cast<CRegionEditor*>(user)->DrawRegions(dc, width, height);
}

CPolyRegionEditor::CPolyRegionEditor(const ui::DialogTemplate* tmpl, const char* className)
    : CRegionEditor(tmpl, className) {}
CPolyRegionEditor::~CPolyRegionEditor() = default;
void CPolyRegionEditor::DrawRegions(HDC, int, int) {}
void CPolyRegionEditor::LoadRegion(int, int) {}
void CPolyRegionEditor::SaveRegion() {}

CDlgSetDectPoly::CDlgSetDectPoly() : CPolyRegionEditor(&kDectPoly, "CDlgSetDectPoly") {}
CDlgSetDectPoly::~CDlgSetDectPoly() = default;
int CDlgSetDectPoly::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CDlgSetDectPoly* editor,
                               uint16_t, const REGION_POLYGON_SET*) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  return 1;
}
int CDlgSetDectPoly::GetRegion(REGION_POLYGON_SET* set, CDlgSetDectPoly* editor, uint16_t* mask) {
  return set != nullptr && editor != nullptr && mask != nullptr ? 1 : 0;
}

CDlgSetDectPolyB02::CDlgSetDectPolyB02() : CPolyRegionEditor(&kDectPolyB02, "CDlgSetDectPolyB02") {}
CDlgSetDectPolyB02::~CDlgSetDectPolyB02() = default;
int CDlgSetDectPolyB02::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption,
                                  CDlgSetDectPolyB02* editor, const REGION_POLYGON_SET*) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  return 1;
}
int CDlgSetDectPolyB02::GetRegion(REGION_POLYGON_SET* set, CDlgSetDectPolyB02* editor) {
  return set != nullptr && editor != nullptr ? 1 : 0;
}

CDlgSetSentryPoly::CDlgSetSentryPoly() : CPolyRegionEditor(&kSentryPoly, "CDlgSetSentryPoly") {}
CDlgSetSentryPoly::~CDlgSetSentryPoly() = default;
int CDlgSetSentryPoly::SetRegion(const char* caption, CDlgSetSentryPoly* editor, const REGION_POLYGON*,
                                 const REGION_POLYGON*) {
  if (editor == nullptr) return 0;
  editor->m_strCaption = caption != nullptr ? caption : "";
  return 1;
}
int CDlgSetSentryPoly::GetRegion(CDlgSetSentryPoly* editor, REGION_POLYGON* a, REGION_POLYGON* b) {
  return editor != nullptr && a != nullptr && b != nullptr ? 1 : 0;
}

CDlgSetTotalPoly::CDlgSetTotalPoly() : CPolyRegionEditor(&kTotalPoly, "CDlgSetTotalPoly") {}
CDlgSetTotalPoly::~CDlgSetTotalPoly() = default;
int CDlgSetTotalPoly::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CDlgSetTotalPoly* editor,
                                uint16_t, const REGION_POLYGON*) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  return 1;
}
int CDlgSetTotalPoly::GetRegion(REGION_POLYGON* polygon, CDlgSetTotalPoly* editor, uint16_t* options) {
  return polygon != nullptr && editor != nullptr && options != nullptr ? 1 : 0;
}

CStdObjEditor::CStdObjEditor(const ui::DialogTemplate* tmpl, const char* className)
    : CRegionEditor(tmpl, className) {}
CStdObjEditor::~CStdObjEditor() = default;
void CStdObjEditor::DrawRegions(HDC, int, int) {}
void CStdObjEditor::LoadRegion(int, int) {}
void CStdObjEditor::SaveRegion() {}

CStdObjSetEditor::CStdObjSetEditor(const ui::DialogTemplate* tmpl, const char* className)
    : CStdObjEditor(tmpl, className) {}
CStdObjSetEditor::~CStdObjSetEditor() = default;
int CStdObjSetEditor::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CStdObjSetEditor* editor,
                                const REGION_RECT_SET*) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  return 1;
}
int CStdObjSetEditor::GetRegion(REGION_RECT_SET* set, CStdObjSetEditor* editor) {
  return set != nullptr && editor != nullptr ? 1 : 0;
}

CDlgSetBankStdObj::CDlgSetBankStdObj() : CStdObjSetEditor(&kBankStdObj, "CDlgSetBankStdObj") {}
CDlgSetBankStdObj::~CDlgSetBankStdObj() = default;
CDlgSetStdObjB02::CDlgSetStdObjB02() : CStdObjSetEditor(&kStdObjB02, "CDlgSetStdObjB02") {}
CDlgSetStdObjB02::~CDlgSetStdObjB02() = default;
CDlgSetStdObjEx::CDlgSetStdObjEx() : CStdObjSetEditor(&kStdObjEx, "CDlgSetStdObjEx") {}
CDlgSetStdObjEx::~CDlgSetStdObjEx() = default;
CDlgSetStdObj::CDlgSetStdObj() : CStdObjEditor(&kStdObj, "CDlgSetStdObj") {}
CDlgSetStdObj::~CDlgSetStdObj() = default;

CTripLineEditor::CTripLineEditor(const char* className) : CRegionEditor(&kStumLine, className) {}
CTripLineEditor::~CTripLineEditor() = default;
void CTripLineEditor::DrawRegions(HDC, int, int) {}
void CTripLineEditor::LoadRegion(int, int) {}
void CTripLineEditor::SaveRegion() {}

CDlgSetStumLine::CDlgSetStumLine() : CTripLineEditor("CDlgSetStumLine") {}
CDlgSetStumLine::~CDlgSetStumLine() = default;
int CDlgSetStumLine::SetRegion(DVR_USER_HANDLE user, int channel, CDlgSetStumLine* editor, const TRIP_LINE_SET*,
                               const char* caption) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  return 1;
}
int CDlgSetStumLine::GetRegion(TRIP_LINE_SET* set, CDlgSetStumLine* editor) {
  return set != nullptr && editor != nullptr ? 1 : 0;
}

CDlgSetStumLineEx::CDlgSetStumLineEx() : CTripLineEditor("CDlgSetStumLineEx") {}
CDlgSetStumLineEx::~CDlgSetStumLineEx() = default;
int CDlgSetStumLineEx::SetRegion(DVR_USER_HANDLE user, int channel, CDlgSetStumLineEx* editor,
                                 const TRIP_LINE_SET*, const char* caption, int32_t, int32_t, int32_t, int32_t) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  return 1;
}
int CDlgSetStumLineEx::GetRegion(TRIP_LINE_SET* set, CDlgSetStumLineEx* editor, int32_t*, int32_t*, int32_t*,
                                 int32_t*) {
  return set != nullptr && editor != nullptr ? 1 : 0;
}

}  // namespace qel::config
