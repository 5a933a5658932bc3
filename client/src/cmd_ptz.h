// PTZ requests on a session and a channel. The exports that take a user
// handle call them directly; the forms that take a live-stream handle call
// them with that stream's session and channel.
#pragma once
#include "session.h"

namespace qel::client {

// channel 1 to 16 (else 12); command: DVR_PTZ_COMMAND.
DWORD PtzControl(CDVRSession& s, int channel, int command);
// preset 0 to 255 (else 11).
DWORD PtzPreset(CDVRSession& s, int channel, int command, int preset);
// preset 0 to 255 (else 11).
DWORD PtzAddCruisePos(CDVRSession& s, int channel, int path, int point, int preset, int speed, int dwell);
DWORD PtzDelCruisePos(CDVRSession& s, int channel, int path, int point);
DWORD PtzCruiseCtrl(CDVRSession& s, int channel, int path, bool start);
DWORD PtzTrackCtrl(CDVRSession& s, int channel, int command);
DWORD PtzAssistCtrl(CDVRSession& s, int channel, int assist, bool on);
// The voice state of a channel (also sent when talk starts and stops); channel
// above 16 (unsigned): 11.
DWORD SetVoiceStatus(CDVRSession& s, int state, int channel);

}  // namespace qel::client
