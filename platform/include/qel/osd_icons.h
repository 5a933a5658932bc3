// The two status icons of the on-screen display: recording (a red dot) and talk
// (a microphone). Each is a 24 x 24 RGB32 picture on a black square, drawn for
// this kit, to be copied into a picture with StretchBlt (qel/draw.h).
#pragma once
#include "qel/draw.h"

namespace qel {

constexpr int kOsdIconSize = 24;

// Views of static pictures, valid for the life of the process.
ImageView RecordIcon();
ImageView TalkIcon();

}  // namespace qel
