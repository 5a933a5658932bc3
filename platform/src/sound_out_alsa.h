// The ALSA backend of the sound output (see qel/sound_out.h).
#pragma once
#include <memory>

#include "qel/sound_out.h"

namespace qel {

// Opens the device named by QEL_SOUND_OUT_DEVICE (default "default");
// nullptr when it cannot be opened or does not take 16 kHz 16-bit stereo.
std::unique_ptr<SoundOutput> OpenAlsaSoundOutput(SoundFeeder feeder);

// Installs (once) the handler that sends alsa-lib's own error reports to the
// sound debug printer instead of stderr; called before any device is opened.
void RouteAlsaErrors();

}  // namespace qel
