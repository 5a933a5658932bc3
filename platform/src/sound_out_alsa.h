// The ALSA backend of the sound output (see qel/sound_out.h).
#pragma once
#include <memory>

#include "qel/sound_out.h"

namespace qel {

// Opens the device named by QEL_SOUND_OUT_DEVICE (default "default");
// nullptr when it cannot be opened or does not take 16 kHz 16-bit stereo.
std::unique_ptr<SoundOutput> OpenAlsaSoundOutput(SoundFeeder feeder);

}  // namespace qel
