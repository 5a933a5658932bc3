// A logged-in session on the device simulator for the page tests, with the
// message boxes recorded and helpers for seeded records and sent writes.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QELClient.h"
#include "commands.h"
#include "option_context.h"
#include "qel/devicesim/devicesim.h"
#include "qel/ui/dialog.h"
#include "qel/ui/services.h"
#include "qel/ui/testing.h"

namespace qel::config {

using Bytes = std::vector<uint8_t>;

// Bytes that differ from field to field: seed, seed + 37, ...
inline Bytes Pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 37);
  return b;
}

class PageTest : public ::testing::Test {
 public:
  // Open<P> for a table of cases: the entry that opens a case's page.
  template <class P>
  static ui::Dialog& OpenPage(PageTest& t) {
    return t.Open<P>();
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::EnsureApplication());
    sim_ = std::make_unique<sim::DeviceSim>(profile_);
    ASSERT_TRUE(sim_->Start());
    user_ = QEL_DVR_Login("127.0.0.1", sim_->CommandPort(), "admin", "123456", nullptr);
    ASSERT_NE(user_, nullptr);
  }
  void TearDown() override {
    pages_.clear();
    FreeOptionContext();
    if (user_) QEL_DVR_Logout(user_);
    sim_->Stop();
  }

  // Makes a page and shows it (its initialisation reads the device).
  template <class P>
  P& Open() {
    auto page = std::make_unique<P>(user_, 0);
    P& p = *page;
    EXPECT_TRUE(p.Create());
    pages_.push_back(std::move(page));
    return p;
  }

  // The login and the data port the dialogs' live views open with.
  void UseLiveView() {
    OPTION_CONTEXT* c = GetOptionContext();
    ASSERT_NE(c, nullptr);
    c->userHandle = user_;
    c->ports[0] = sim_->DataPort();
  }

  // A device with this many channels in the option context.
  void SetChannels(uint32_t channels) {
    OPTION_CONTEXT* c = GetOptionContext();
    c->briefValid = 1;
    c->brief.dwChannels = channels;
  }

  // Opens a page whose device answers the read readCode with record, with the
  // request log and the recorded boxes emptied first.
  template <class P>
  P& OpenWithRecord(uint32_t readCode, Bytes record, uint32_t channels) {
    SetChannels(channels);
    sim_->SetRecord(readCode, std::move(record));
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<P>();
  }

  // The payloads of the requests with this code, each cut to size bytes (0: whole).
  std::vector<Bytes> Writes(uint32_t code, size_t size = 0) const {
    std::vector<Bytes> out;
    for (const sim::SimRequest& r : sim_->RequestsFor(code)) {
      Bytes p = r.payload;
      if (size && p.size() > size) p.resize(size);
      out.push_back(std::move(p));
    }
    return out;
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes_.boxes) texts.push_back(b.text);
    return texts;
  }

  sim::DeviceProfile profile_;
  std::unique_ptr<sim::DeviceSim> sim_;
  DVR_USER_HANDLE user_ = nullptr;
  ui::RecordingDialogService boxes_;
  std::vector<std::unique_ptr<ui::Dialog>> pages_;
};

// One user edit of a page and the record bytes it must change (all others stay).
struct SingleEdit {
  const char* name;
  std::function<void(ui::Dialog&)> act;
  std::vector<std::pair<size_t, uint8_t>> bytes;
};

// Empties an edit as a user does: selects its text and deletes it.
inline void EmptyEdit(ui::Dialog& dialog, int id) {
  ui::test::Retype(dialog, id, "");
  ui::test::Backspace(dialog, id);
}

inline Bytes WithBytes(Bytes b, const std::vector<std::pair<size_t, uint8_t>>& changes) {
  for (const auto& [offset, value] : changes) b[offset] = value;
  return b;
}

}  // namespace qel::config
