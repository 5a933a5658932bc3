// What the kit's own picture-drawing widgets (dialog windows, video statics)
// tell the Qt host of the window registry, beyond the public window_host.h.
#pragma once
#include <cstdint>
#include <memory>

class QWidget;

namespace qel::ui {

struct PictureOverlay;

// The name of the property a widget sets (true) when its own paint event
// draws the pictures presented to it; other registered widgets get them
// painted under their paint event by the host.
inline constexpr char kPaintsPicturesProperty[] = "qelPaintsPictures";

// True when pictures presented to the widget are drawn into its native window
// by the presenting thread: what the widget paints over them must then be
// given as its overlay. UI thread.
bool PicturesDrawnDirectly(QWidget* widget);
// What the presenting thread draws over every picture (null: nothing). UI thread.
void SetPictureOverlay(QWidget* widget, std::shared_ptr<const PictureOverlay> overlay);
// Off: pictures go through the widget's paint only (it draws something over
// them that depends on them). UI thread.
void AllowDirectPictures(QWidget* widget, bool allow);
// How many times so far the place and shape of a native video window (the
// one pictures are drawn into directly) were worked out, for every widget:
// what laying out the widgets around video windows costs the UI thread.
uint64_t VideoWindowPlacements();

}  // namespace qel::ui
