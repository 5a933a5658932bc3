// Renders the configuration sheet to a PNG file: logs in to a simulated video
// server over loopback, opens the sheet and grabs its window once it shows.
//
//   qel-render-sheet out.png
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "QELConfig.h"
#include "commands.h"
#include "qel/devicesim/devicesim.h"
#include "qel/ui/testing.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
    return 2;
  }
  qel::sim::DeviceProfile profile;
  profile.deviceSubType = 4;
  profile.channels = 4;
  profile.firmwareVersion = "V3.10B12";
  qel::sim::DeviceSim sim(profile);
  if (!sim.Start()) {
    std::fprintf(stderr, "the device simulator did not start\n");
    return 1;
  }
  std::vector<uint8_t> pcid(30, 0);
  std::memcpy(pcid.data(), "6180002001", 10);
  sim.SetHandler(qel::proto::CMD_GET_PCID, [pcid](const qel::sim::SimRequest&) {
    return qel::sim::SimReply{0, pcid, false};
  });
  // The device's own texts are GBK: name "前门DVR", address "大厅".
  std::vector<uint8_t> ident(68, 0);
  ident[0] = 1;
  std::memcpy(&ident[4], "\xC7\xB0\xC3\xC5" "DVR", 7);
  std::memcpy(&ident[20], "\xB4\xF3\xCC\xFC", 4);
  sim.SetRecord(qel::proto::CMD_GET_DEVICE_IDENT, ident);
  // 2026-05-06 08:30:00: year, month, day, hour, minute, second as 16-bit values.
  const uint8_t time[16] = {0xEA, 0x07, 5, 0, 6, 0, 8, 0, 30, 0, 0, 0};
  sim.SetRecord(qel::proto::CMD_GET_TIME, std::vector<uint8_t>(time, time + 16));
  DVR_USER_HANDLE user = QEL_DVR_Login("127.0.0.1", sim.CommandPort(), "admin", "123456", nullptr);
  if (user == nullptr) {
    std::fprintf(stderr, "login failed: %u\n", QEL_DVR_GetLastError());
    return 1;
  }
  bool saved = false;
  qel::ui::test::OnNextModal([&](qel::ui::Dialog& sheet) {
    qel::ui::test::ProcessEvents();
    saved = sheet.window()->grab().save(argv[1], "PNG");
    qel::ui::test::Click(sheet, 2064);  // Back
  });
  const int shown = QEL_CONFIG_DoConfigByUserHandle(user, nullptr, 0, 1, FALSE, nullptr, 0x1F);
  QEL_DVR_Logout(user);
  sim.Stop();
  if (!shown || !saved) {
    std::fprintf(stderr, "the sheet was not rendered\n");
    return 1;
  }
  return 0;
}
