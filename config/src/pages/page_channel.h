// The channel parameters page: per channel the title (text, position, shown
// or not), the cover areas and where they apply, the live sound source and
// the motion detection (areas, four daily segments, record type, post-record
// time); device-wide, whether the motion-detection frames are drawn.
#pragma once
#include <cstddef>
#include <string>

#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class COptPageSceneChannel : public ui::PropertyPage {
 public:
  COptPageSceneChannel(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;

  bool Extended() const { return extended_ != 0; }
  int Channels() const { return channels_; }

 private:
  size_t ItemSize() const;
  size_t ItemAt(int c) const { return static_cast<size_t>(c) * ItemSize(); }
  size_t CoverModeAt(int c) const;
  bool ReadRecords(int32_t* error);
  void ShowChannel(int c);
  void ShowChannelSettings(int c);
  void StoreChannelSettings();
  void StoreCoverMode(size_t at);
  void ApplyCoverRule();
  std::string TitleBytes(int c) const;
  void OnChannelChanged();
  void OnPostRecordKillFocus();
  void OnCopyChannelSettings();
  void OnTitlePosition();
  void OnCoverArea();
  void OnMotionArea();
  void OnRestoreChannel();
  void OnSaveChannel();
  int32_t Report(const std::string& text);

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record channel_, motion_, system_;
  // Whether the record holds what the device sent (a record never read is never written).
  bool channelRead_ = false, motionRead_ = false, systemRead_ = false;
  int extended_ = 0;
  int channels_ = 0;
  int shown_ = 0;  // the channel whose settings the controls show
  // The cover checks as last shown, so that an untouched pair keeps a cover
  // mode the checks cannot show.
  int shownRecordCover_ = 0, shownLiveCover_ = 0;
};

}  // namespace qel::config
