// The page classes of the configuration sheet.
#include "page_table.h"

#include <iterator>

#include "language.h"
#include "pages/page_alarm.h"
#include "pages/page_analysis.h"
#include "pages/page_channel.h"
#include "pages/page_dev_info.h"
#include "pages/page_host.h"
#include "pages/page_net_basic.h"
#include "pages/page_patrol.h"
#include "pages/page_picture_quality.h"
#include "pages/page_ptz.h"
#include "pages/page_recorder_group.h"
#include "pages/page_serial.h"
#include "pages/page_sub_stream.h"
#include "pages/page_sys_status.h"
#include "pages/page_users.h"

namespace qel::config {

namespace {

// PageClasses hands the entries out in this order. Several entries share a caption, such as the
// two 云台 pages and the seven 视频分析 pages, but each name is different, so FindPageClass reaches
// every entry.
const PageClass kPageClasses[] = {
    {"COptPageGeneralSysStatus", "系统状态", &MakePage<COptPageGeneralSysStatus>},
    {"COptPageGeneralDevInfo", "设备信息", &MakePage<COptPageGeneralDevInfo>},
    {"COptPageGeneralNetBasicSet", "网络", &MakePage<COptPageGeneralNetBasicSet>},
    {"COptPageSceneChannel", "通道参数", &MakePage<COptPageSceneChannel>},
    {"COptPageSceneSubStream", "码流参数", &MakePage<COptPageSceneSubStream>},
    {"COptPageRecordAdvance", "画质参数", &MakePage<COptPageRecordAdvance>},
    {"COptPageScenePatrol", "轮巡参数", &MakePage<COptPageScenePatrol>},
    {"COptPagePtzCtrlIA", "云台", &MakePage<COptPagePtzCtrlIA>},
    {"COptPagePtzCtrlDvs", "云台", &MakePage<COptPagePtzCtrlDvs>},
    {"OptPageDVSDevConfig", "设备参数", &MakePage<OptPageDVSDevConfig>},
    {"COptPageUartCtrl", "串口", &MakePage<COptPageUartCtrl>},
    {"COptpageSentryAlarmSet", "报警", &MakePage<COptpageSentryAlarmSet>},
    {"COptpageAlarmSetDVS", "报警", &MakePage<COptpageAlarmSetDVS>},
    {"COptPageGenralManUser", "用户", &MakePage<COptPageGenralManUser>},
    {"COptKT301GVideo", "视频分析", &MakePage<COptKT301GVideo>},
    {"COptKT301SVideo", "视频分析", &MakePage<COptKT301SVideo>},
    {"COptKT301MVideo", "视频分析", &MakePage<COptKT301MVideo>},
    {"COptPageArmyDectVideo", "视频分析", &MakePage<COptPageArmyDectVideo>},
    {"COptPageBankDectVideo", "视频分析", &MakePage<COptPageBankDectVideo>},
    {"COptConductVideo", "视频分析", &MakePage<COptConductVideo>},
    {"COptAlgSceneObjVideo", "视频分析", &MakePage<COptAlgSceneObjVideo>},
    {"OptPageDVSAlarmInZone", "报警防区", &MakePage<OptPageDVSAlarmInZone>},
    {"OptPageDVSAlarmOutRelate", "报警输出", &MakePage<OptPageDVSAlarmOutRelate>},
    {"OptPageDVSSceneSwitch", "现场切换", &MakePage<OptPageDVSSceneSwitch>},
    {"OptPageDVSNVRGroup", "DVR参数", &MakePage<OptPageDVSNVRGroup>},
};

// The stand-in for a page class that has no page yet.
class PendingPage : public ui::PropertyPage {
 public:
  // The page has no parent window and carries nothing but its window text.
  explicit PendingPage(const std::string& caption) : PropertyPage(nullptr) { SetWindowText(caption); }
};

}  // namespace

// The pointers point into the static table, so they stay valid for as long as the library is
// loaded.
std::vector<const PageClass*> PageClasses() {
  std::vector<const PageClass*> all;
  for (const PageClass& p : kPageClasses) all.push_back(&p);
  return all;
}

const PageClass* FindPageClass(const std::string& name) {
  // An exact comparison run from the top, and the first entry that matches is returned.
  for (const PageClass& p : kPageClasses) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

std::unique_ptr<ui::PropertyPage> CreatePage(const std::string& name, DVR_USER_HANDLE user, uint32_t reserved) {
  const PageClass* p = FindPageClass(name);
  // Every entry in the table has a factory, so a placeholder page is made here only for a name the
  // table does not know, and it shows that name. A known class with a null make field would get
  // its translated caption instead.
  if (p && p->make) return p->make(user, reserved);
  return std::make_unique<PendingPage>(p ? Language().GetString(p->caption) : name);
}

}  // namespace qel::config
