// Texts and small tables of the demo: result texts, device information names,
// alarm types, transports and the player buffer counts of the network delay.
#pragma once
#include <cstdint>
#include <string>

#include "QELClient.h"
#include "qel/ui/constants.h"

class QWidget;

namespace qel::demo {

// The result text of a code as the kit's result table has it, untranslated;
// "==无效错误码==" for a code the table lacks.
std::string GetErrorText(int32_t code);
// GetErrorText of the client library's last error.
std::string LastErrorText();
// The reason of a failed login for the log: the result text of code, and for
// a failure a cipher key causes, that this PC has no valid key or that its key
// may differ from the device's (the key itself is never shown).
std::string LoginFailureText(DWORD code);

// Name of a device subtype ("未定义", "录像机", ...); codes without a name give "未知类型".
std::string SubtypeName(uint32_t subtype);
// Name of the first recorder-state bit set in state, or "未知状态".
std::string RecorderStateName(uint32_t state);
// Text of an alarm type for the alarm view (network failure with a nonzero
// channel is its recovery), "未知类型" for a type the table lacks.
std::string AlarmTypeText(uint32_t type, uint32_t channel);
// "TCP传输", "RTP传输", ... and "无效方式".
std::string TransportText(int transport);
// Player buffer count of a network-delay choice (0..4; others the default 5).
int BufferCountForDelay(int delayIndex);

// The extended style of the demo's report lists: flat scroll bars, one-click
// activation, whole-row selection and grid lines.
inline constexpr uint32_t kListStyle =
    ui::LVS_EX_FLATSB | ui::LVS_EX_ONECLICKACTIVATE | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES;

// The 24 live parameters of the combo, in table order: the name, the code of
// the stream parameter and its help text ("" and 0 for a row outside the table).
inline constexpr int kLiveParameterCount = 24;
const char* LiveParameterName(int row);
int LiveParameterCode(int row);
const char* LiveParameterHelp(int row);

// Dotted text of an IPv4 address in network order.
std::string DottedIp(uint32_t networkOrder);

// The folder picker with a title: the chosen folder, empty when cancelled.
std::string BrowseFolder(QWidget* owner, const std::string& title);
// Seconds since 1970-01-01 00:00 (no time zone) as a calendar time: FALSE for
// a null output or a value that is negative as a signed 32-bit number.
BOOL UnixTimeToSystemTime(uint32_t seconds, SYSTEMTIME* time);

// "%d×%d" for the grid combo.
std::string GridText(int n);

}  // namespace qel::demo
