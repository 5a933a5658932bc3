// Result texts and input checks.
#include "result_text.h"

#include <QString>
#include <iterator>

#include "QELClient.h"
#include "language.h"
#include "qel/ui/services.h"

namespace qel::config {

namespace {

// One result code with its built-in text. Lookups scan the rows in order, so the first row with a
// matching code wins.
struct ResultRow {
  int32_t code;
  const char* text;
};

// The built-in texts; each lookup translates with the language active then.
const ResultRow kResults[] = {
    {0, "命令执行成功"}, {1, "无法识别的命令类型"}, {2, "无法识别的命令子类型"}, {3, "无法识别的命令操作类型"},
    {4, "无法识别的命令码"}, {5, "不支持的命令"}, {6, "不具备命令执行权限"}, {7, "未登录而执行该命令"},
    {8, "该命令已加锁"}, {9, "操作超时"}, {10, "输入指针为空"}, {11, "输入的数据错误"},
    {12, "输入参数错误(无效)"}, {13, "输入数据长度错误"}, {14, "系统需要重新启动"}, {15, "已超过最大传输通道数"},
    {16, "创建传输通道错误"}, {17, "版本不支持该命令"}, {18, "此设备不支持该命令"}, {19, "传输通道未建立"},
    {20, "RC5加密密码错误"},
    {33, "录像或者备份状态下不能设置时间"}, {34, "无效时间或者时间格式错误"}, {35, "系统忙"},
    {80, "无效的用户名"}, {81, "无效的密码"}, {82, "用户名,密码验证无效"}, {83, "已超过最大用户登录数"},
    {84, "此用户已经登录"}, {85, "注销参数错误"}, {86, "无效的用户编号"}, {87, "当前已处于登出状态"},
    {88, "不能踢出自己"}, {89, "不能修改或者删除超级管理员"}, {90, "不能删除或修改当前登录用户"},
    {91, "超过最大用户编号"}, {92, "此用户已存在"}, {93, "此用户不存在"}, {94, "用户已满"}, {95, "没有操作权限"},
    {120, "日志不存在"},
    {160, "录像状态不能设置参数"},
    {240, "硬盘不存在"}, {241, "大于录像机的硬盘数"}, {242, "休眠失败"}, {243, "唤醒失败"}, {244, "硬盘格式化错误"},
    {245, "录像盘的模式设置错误"}, {246, "在播放备份录像的时候不能对硬盘进行设置"}, {247, "不能更改当前录像盘的状态"},
    {248, "不能更改当前备份的状态"}, {249, "硬盘状态值输入不合法"}, {250, "硬盘的状态错误"},
    {251, "备份盘不能作为录像盘"}, {252, "硬盘速度测试失败"}, {253, "硬盘写测试失败"}, {254, "获取定时备份失败"},
    {255, "设置定时备份失败"}, {256, "备份繁忙,备份失败"}, {257, "磁盘没有格式化"}, {258, "定时备份时间设置错误"},
    {259, "时间格式设置不对"}, {260, "起始时间大于结束时间"}, {261, "通道设置错误"}, {262, "文件起始ID大于结束ID"},
    {263, "获取任务信息失败"}, {264, "获取DP信息失败"}, {265, "重启任务失败"}, {266, "设置DVRCTRL失败"},
    {267, "大于录像机的通道数"}, {268, "画质错误"}, {269, "当前用户只能修改密码"},
    {280, "邮件发送失败"},
    {320, "调用RTP错误"}, {321, "时间查询时,起始时间大于结束时间"}, {322, "时间查询时,起始时间大于当前时间"},
    {323, "录像类型错误"}, {324, "通道错误"}, {325, "按页查询输入页错误"}, {326, "磁盘不存在"}, {327, "不存在录像段"},
    {328, "通道错误"}, {329, "磁盘信息错误"}, {330, "====="}, {331, "数据类型错误"}, {332, "协议错误"}, {333, "超时"},
    {334, "视频流已满"}, {335, "传输层错误码,不允许打开流"}, {336, "传输层错误码,编码器错误"},
    {337, "传输层错误码,流已满"}, {338, "传输层错误码,打开错误"}, {339, "TAG检索失败"},
    {340, "客户端试图连接无法预览的通道"},
    {360, "======"}, {361, "输入键值失败"}, {362, "发送键值失败"}, {363, "获取DVRCTRL失败"}, {364, "控制2907E错误"},
    {365, "控制5716E错误"},
    {1000, "没有初始化"}, {1001, "重复初始化"}, {1003, "当前连接重复登录"}, {1004, "当前会话发生异常断开"},
    {1005, "无效用户句柄"}, {1006, "无效预览句柄"}, {1007, "无效下载句柄"}, {1008, "无效升级句柄"},
    {1009, "无效对讲句柄"}, {1010, "无效报警句柄"}, {1011, "无效日志查询句柄"}, {1012, "无效文件查询句柄"},
    {1013, "无效的窗口句柄"}, {1014, "资源分配错误"}, {1015, "线程创建失败"}, {1016, "SOCKET初始化错误"},
    {1017, "创建SOCKET出错"}, {1018, "设置SOCKET出错"}, {1019, "SOCKET监听失败"}, {1020, "SOCKET被关闭"},
    {1021, "已开启报警接收"}, {1022, "未开启报警接收"}, {1023, "路径错误"}, {1024, "创建文件出错"},
    {1025, "读取文件出错"},
    {1050, "连接服务器失败"}, {1051, "向服务器发送数据失败"}, {1052, "从服务器接收数据失败"},
    {1053, "从服务器接收数据超时"}, {1054, "命令执行超时"}, {1055, "缓冲区太小"}, {1056, "传送的数据有误(校验失败)"},
    {1100, "播放器中错误"}, {1101, "声音开启失败"}, {1102, "声卡模式错误"}, {1103, "本地显卡不支持"},
};
// Adding or dropping a row stops the build until this count is changed to match.
static_assert(std::size(kResults) == 136, "the result-text table has 136 rows");

}  // namespace

// This is a linear scan. An unknown code gives an empty string. The text is translated on every
// call, so a change of language shows from the next lookup on.
std::string GetErrorText(int32_t code) {
  for (const ResultRow& r : kResults) {
    if (r.code == code) return Language().GetString(r.text);
  }
  return {};
}

// The library's last error is cast to a signed code before the lookup.
std::string LastErrorText() { return GetErrorText(static_cast<int32_t>(QEL_DVR_GetLastError())); }

// Both strings are decoded from UTF-8 to code points, so a multi-byte character is matched whole
// rather than byte by byte. For example, text "12a" with allowed "0123456789" returns 0 when it
// reaches 'a'.
int ContainsOnly(const std::string& text, const std::string& allowed) {
  const std::u32string a = ui::FromUtf8(allowed).toStdU32String();
  for (char32_t c : ui::FromUtf8(text).toStdU32String()) {
    if (a.find(c) == std::u32string::npos) return 0;
  }
  return 1;
}

int CheckEditValue(ui::Edit* edit, const std::string& allowed, int max, int min, int checkRange,
                   std::string& lastGood) {
  if (edit == nullptr) return 1;
  const std::string text = edit->GetWindowText();
  int result;
  // An empty text is accepted and becomes lastGood, so clearing the box is never undone.
  if (text.empty() || ContainsOnly(text, allowed)) {
    lastGood = text;
    result = 1;
  } else {
    // Putting lastGood back undoes the edit that brought in a character outside allowed.
    edit->SetWindowText(lastGood);
    result = 0;
  }
  // The range check reads lastGood, which after a rejected edit is the restored text. With max
  // 255, "300" becomes "255" in both lastGood and the box, and the call returns 0. With min 10,
  // "5" stays as typed but still returns 0. A text that does not parse as a number passes the
  // range check.
  if (checkRange && !lastGood.empty()) {
    bool ok = false;
    const long long v = ui::FromUtf8(lastGood).toLongLong(&ok);
    if (ok && v > max) {
      lastGood = std::to_string(max);
      edit->SetWindowText(lastGood);
      result = 0;
    } else if (ok && v < min) {
      result = 0;
    }
  }
  return result;
}

bool CStaticEx::SubclassDlgItem(int id, ui::Dialog* dialog) {
  // control_ is null when there is no dialog or no item with this id. The stored fill is applied
  // at once, so a colour set before this call still shows.
  control_ = dialog ? dialog->Item<ui::Static>(id) : nullptr;
  if (control_) control_->SetFillColour(fill_);
  return control_ != nullptr;
}

void CStaticEx::SetFillColour(COLORREF colour) {
  // The colour is kept even without a control and is applied once SubclassDlgItem finds one.
  fill_ = colour;
  if (control_) control_->SetFillColour(colour);
}

void ReportFailure(ui::Dialog* page, const std::string& text) {
  // The caption is the text of whatever the library's last error is when the report is made. An
  // unknown code gives an empty caption.
  const std::string caption = GetErrorText(static_cast<int32_t>(QEL_DVR_GetLastError()));
  const std::string body = Language().GetString(text);
  // Without a page, the box has no owner window.
  if (page) {
    page->MessageBox(body, caption, ui::MB_OK | ui::MB_ICONINFORMATION);
  } else {
    ui::MessageBox(nullptr, body, caption, ui::MB_OK | ui::MB_ICONINFORMATION);
  }
}

// This is the same search as GetErrorText, but it returns the row's text as it stands, without
// translation.
std::string BuiltInErrorText(int32_t code) {
  for (const ResultRow& r : kResults) {
    if (r.code == code) return r.text;
  }
  return {};
}

}  // namespace qel::config
