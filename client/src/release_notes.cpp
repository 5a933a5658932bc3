// The release notes handed out by QEL_DVR_GetSDKUpdateInfos: one block per
// build, items numbered, lines ended by a single line feed. Kept here in UTF-8
// and converted once to GBK, the encoding the export hands out.
#include "release_notes.h"

#include <string>

#include "qel/text.h"

namespace qel::client {

namespace {

constexpr const char kReleaseNotesUtf8[] =
    "Build 100\n"
    "1.完成各模块基本框架,实现大部分常用网络交互命令\n"
    "2.实现现场预览.远程回放等基本功能\n"
    "\n"
    "Build 101\n"
    "1.增加远程文件下载功能,支持按文件名下载并保存为本地文件\n"
    "2.增加云台控制及预置点设置,调用,删除功能\n"
    "3.增加报警信息上传及远程布防撤防功能\n"
    "4.修正登录超时后会话句柄未能及时释放的问题\n"
    "5.增加设备参数的读取与设置接口,按配置类型号统一调用\n"
    "\n"
    "Build 102\n"
    "1.增加语音对讲功能,支持PC端与设备双向通话\n"
    "2.增加本地录像保存功能,可随时开始和停止\n"
    "3.修正预览窗口切换时画面残留及闪烁的问题\n"
    "\n"
    "Build 103\n"
    "1.增加按卡号检索设备录像文件的接口\n"
    "2.优化网络断线后各类资源的释放流程\n"
    "\n"
    "Build 104\n"
    "1.增加硬盘管理命令:休眠,唤醒,格式化,更换\n"
    "2.增加用户管理接口:添加,修改,删除用户\n"
    "3.修正多路同时预览时CPU占用过高的问题\n"
    "\n"
    "Build 105\n"
    "1.增加远程升级功能及升级完成与失败的消息通知\n"
    "2.增加设备运行状态及负载信息查询接口\n"
    "3.修正日志检索翻页时记录重复的错误\n"
    "\n"
    "Build 106\n"
    "1.增加RTP方式接收实时码流,支持单播与组播\n"
    "\n"
    "Build 107\n"
    "1.增加预览画面叠加时间,通道名称及录像图标\n"
    "\n"
    "Build 108\n"
    "1.增加子码流预览功能,便于低带宽网络下使用\n"
    "2.增加视频亮度,对比度,饱和度调节接口\n"
    "3.修正远程回放结束时通知消息丢失的问题\n"
    "\n"
    "Build 109\n"
    "1.增加会话心跳检测机制,连接断开时向应用程序发送通知\n"
    "\n"
    "Build 110\n"
    "1.增加PC端音频采集,支持原始数据及编码数据回调\n"
    "\n"
    "Build 111\n"
    "1.增加智能分析参数配置,支持岗哨及越线检测\n"
    "2.增加云台巡航路径及轨迹的设置与控制\n"
    "3.修正下载大文件时偶尔数据不完整的问题\n"
    "\n"
    "Build 112\n"
    "1.增加报警主机的布撤防及联动控制命令\n"
    "2.增加串口数据透明传输接口,支持RS485与RS232\n"
    "3.修正多线程同时发送命令时序号错乱的问题\n"
    "\n"
    "Build 113\n"
    "1.增加按时间检索全部硬盘录像文件的接口\n"
    "2.增加远程按键模拟功能,可操作设备本地菜单\n"
    "\n"
    "Build 114\n"
    "1.增加设备当前会话列表的查询接口\n"
    "2.优化命令超时时间与重试次数的设置方法\n"
    "\n"
    "Build 115\n"
    "1.增加后端录像机的控制,网络参数设置及状态查询\n"
    "\n"
    "Build 116\n"
    "1.修正视频遮挡区域配置长度计算错误的问题\n"
    "\n"
    "Build 117\n"
    "1.增加新报警结构机型的支持\n"
    "2.增加新对讲机制机型的支持\n"
    "Build 118\n"
    "1.增加SATA机型及双码流机型的识别与支持\n"
    "\n"
    "Build 119\n"
    "1.增加银行及ATM智能分析场景的配置\n"
    "2.增加行为分析场景的参数配置及检测区域绘制\n"
    "\n"
    "Build 120\n"
    "1.修正BMP抓图文件尺寸与实际画面不符的问题\n"
    "\n"
    "Build 121\n"
    "1.增加前面板程序的远程升级功能,升级前校验文件摘要\n"
    "\n"
    "Build 122\n"
    "1.优化远程回放的速度控制与单帧播放,减少画面停顿\n"
    "\n"
    "Build 123\n"
    "1.修正登出时未关闭全部检索句柄的问题\n"
    "\n";

}  // namespace

const char* ReleaseNotes() {
  // Never destroyed: the text stays valid for the life of the process.
  static const std::string* gbk = new std::string(Utf8ToGbk(kReleaseNotesUtf8).value_or(std::string()));
  return gbk->c_str();
}

}  // namespace qel::client
