// The records a device holds from the factory, before any client wrote them:
// the values a device of the profile holds where all zeros would be none
// (a clock at year 0, a frame rate of 0, an empty detection area, a schedule
// whose segments end where they start), at the size that device sends.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "qel/devicesim/devicesim.h"

namespace qel::sim {

// Sizes of the two forms of the per-channel analysis record.
inline constexpr uint32_t kAnalysisRecordSize = 1516;    // guard-post and bank firmware
inline constexpr uint32_t kAnalysisRecordExSize = 2924;  // scene-analysis firmware

// Whether the profile's firmware keeps the extended (scene) analysis record:
// the behaviour-analysis firmware, V3.10 from build B06 on.
bool KeepsSceneAnalysis(const DeviceProfile& profile);

// The factory record of a read command (the request selects the channel of
// the per-channel records); empty for the records whose zeros are a device's
// defaults.
std::optional<std::vector<uint8_t>> FactoryRecord(uint32_t code, const DeviceProfile& profile,
                                                  const std::vector<uint8_t>& request);

}  // namespace qel::sim
