// The device's recording catalogue: the recordings on its disks per channel,
// and the answers of the commands that look at them: the searches by time, by
// card number and by analysis event (pages of 50) and the offset/time
// conversion of one recording. Playback and download find the recording they
// serve here (FindRecording).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "device_model.h"
#include "qel/devicesim/devicesim.h"

namespace qel::sim {

class RecordingCatalogue {
 public:
  RecordingCatalogue();

  void SetRecordings(std::vector<SimRecording> recordings);
  std::vector<SimRecording> Recordings() const;

  // A copy of the recording with these key words, if there is one.
  std::optional<SimRecording> FindRecording(uint32_t key1, uint32_t key2) const;

  // The offset of a time inside a recording and the time of an offset: linear
  // between (startTime, 0) and (endTime, size), clamped to the recording.
  static uint64_t OffsetAt(const SimRecording& r, uint32_t time);
  static uint32_t TimeAt(const SimRecording& r, uint64_t offset);

  // The codes answered here: the three searches and the conversion.
  static bool Handles(uint32_t code);
  // The answer to a request the device model has admitted.
  SimReply Handle(const SimRequest& request, Effects* effects) const;

 private:
  using List = std::vector<SimRecording>;
  std::shared_ptr<const List> Current() const;
  static const SimRecording* Find(const List& list, uint32_t key1, uint32_t key2);

  mutable std::mutex mu_;
  // Replaced whole by SetRecordings, so that a search goes on with the list it took.
  std::shared_ptr<const List> current_;
};

}  // namespace qel::sim
