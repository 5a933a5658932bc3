// The Qt host of the platform's window registry. Any widget can be given a
// window handle: the registry then answers its client size, screen rectangle
// and visibility from any thread (from values the UI thread keeps up to date),
// delivers posted messages to it on the UI thread, and takes pictures
// presented to it from any thread without waiting on the UI thread: the
// latest picture is kept and shown. On X11 the presenting thread draws it into
// the widget's own native window, so pictures keep reaching the screen while
// the UI thread is busy; elsewhere a repaint is queued. A registered widget
// shows its pictures with nothing more from the application: the host paints
// the latest one over the whole widget before the widget's own paint event
// (which may draw on top); the kit's dialog windows and video statics draw it
// themselves.
#pragma once
#include <functional>

#include "qel/wintypes.h"

class QWidget;
class QImage;

namespace qel::ui {

// UI thread only. The same widget always gets the same handle; the handle is
// withdrawn when the widget is destroyed.
HWND RegisterWidget(QWidget* widget);
// The widget of a handle, or null when the handle is unknown or its widget gone. UI thread only.
QWidget* WidgetFromHwnd(HWND hwnd);
// Where messages posted to the widget's handle go (UI thread). Without a sink they are dropped.
void SetMessageSink(QWidget* widget, std::function<void(UINT, WPARAM, LPARAM)> sink);
// The latest picture presented to the widget's handle; false when none. UI thread only.
bool LatestPicture(QWidget* widget, QImage* picture);
// Drops the picture kept for the widget (its preview stopped) and repaints it
// without one: a repaint queued for an earlier picture finds none to paint,
// and the next picture presented is kept again. UI thread only.
void DropPicture(QWidget* widget);
// Pictures painted so far for the widget.
int PicturesPainted(QWidget* widget);
// Called by widgets that draw presented pictures, from their paint event.
void NotePicturePainted(QWidget* widget);

}  // namespace qel::ui
