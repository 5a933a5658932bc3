// Shared fixtures of the client tests: the kit started with short waits and a
// device on loopback, either the device simulator or, for byte-level reply
// faults the simulator does not script, the small fake device of these tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QELClient.h"
#include "fake_device.h"
#include "qel/devicesim/devicesim.h"

namespace qel::client::testing {

// A device-information reply with every field the client reads set.
inline Bytes DeviceInfoPayload(uint32_t deviceType, const std::string& firmware, uint8_t channels = 4) {
  proto::DEVICE_INFO_REPLY r{};
  r.readVersion = 3;
  r.writeVersion = 4;
  r.deviceValue3 = 0x33;
  r.deviceType = deviceType;
  r.deviceSubType = 0x1234;
  r.recorderState = 0xA5;  // quality bits 5: picture quality 6
  r.slaveProcessors = 2;
  r.channels = channels;
  r.videoInputs = 5;
  r.maxDisks = 8;
  r.networkCards = 1;
  r.serialPorts = 2;
  std::memcpy(r.firmwareVersion, firmware.data(), std::min<size_t>(firmware.size(), 40));
  r.softwareVersion = 0x01020304;
  r.multiPicture = 9;
  r.hardwareVersion = 7;
  r.deviceValue514 = 0xBEEF;
  r.deviceValue516 = 16;
  r.deviceValue517 = 17;
  r.deviceValue518 = 18;
  r.deviceValue519 = 19;
  r.deviceValue520 = 20;
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

// Starts the kit with 2-second waits and stops it afterwards.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QEL_DVR_InitSDK());
    ASSERT_TRUE(QEL_DVR_SetConnectTime(2000, 0));
  }
  void TearDown() override {
    QEL_DVR_DeInitSDK();
    QEL_DVR_SetConnectTime(5000, 0);
    QEL_DVR_RegistMessage(nullptr, 0);
  }
};

// Against the device simulator.
class ClientTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_TRUE(sim_.Start());
  }

  DVR_USER_HANDLE LogIn(DVR_BRIEF_INFO* info = nullptr) {
    return QEL_DVR_Login("127.0.0.1", sim_.CommandPort(), "admin", "123456", info);
  }

  size_t Count(uint32_t code) const { return sim_.RequestsFor(code).size(); }

  // Waits until the simulator has received at least n requests with this code.
  bool WaitForCode(uint32_t code, size_t n, uint32_t timeoutMs = 10000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t total = sim_.RequestCount();
      if (Count(code) >= n) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      sim_.WaitForRequests(total + 1, static_cast<uint32_t>(left.count()));
    }
  }

  // Requests other than login and keep-alive, oldest first.
  std::vector<qel::sim::SimRequest> CommandRequests() const {
    std::vector<qel::sim::SimRequest> out;
    for (auto& r : sim_.Requests()) {
      if (r.code != proto::CMD_KEEPALIVE && r.code != proto::CMD_LOGIN) out.push_back(r);
    }
    return out;
  }

  qel::sim::DeviceSim sim_;
};

// Against the simulator, with one session logged in.
class SessionTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    user_ = LogIn();
    ASSERT_NE(user_, nullptr);
  }
  DVR_USER_HANDLE user_ = nullptr;
};

// Against the fake device.
class FakeDeviceTest : public KitTest {
 protected:
  DVR_USER_HANDLE LogIn(DVR_BRIEF_INFO* info = nullptr) {
    return QEL_DVR_Login("127.0.0.1", device_.port(), "admin", "1234", info);
  }
  FakeDevice device_;
};

// Sets an environment variable for the life of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace qel::client::testing
