// Pictures drawn into native X11 windows from the presenting thread.
//
// The kit keeps one connection of its own to the X server the application
// shows on; xcb connections may be used from any thread. Each window gets a
// graphics context and, where the server offers shared memory by file
// descriptor (MIT-SHM 1.2), a memory image the picture is copied into and put
// from, so that the pixels do not travel through the socket. Before that image
// is written again, the reply to a request sent after the last put is taken,
// which says the server has finished reading it (normally long since, one
// picture earlier). Errors of the kit's requests (a window destroyed meanwhile)
// come back as events on this connection only, where they are discarded.
#include "x11_present.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qel::ui {

namespace {

struct Connection {
  xcb_connection_t* c = nullptr;
  bool shmFd = false;          // MIT-SHM 1.2: segments attached by file descriptor
  uint32_t maxRequestBytes = 0;
  bool littleEndian = false;   // the server takes images least significant byte first
};

Connection* OpenConnection() {
  auto* k = new Connection;  // lives as long as the process, like the UI's own
  k->c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(k->c)) {
    xcb_disconnect(k->c);
    k->c = nullptr;
    return k;
  }
  k->littleEndian = xcb_get_setup(k->c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  k->maxRequestBytes = xcb_get_maximum_request_length(k->c) * 4u;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(k->c, &xcb_shm_id);
  if (ext != nullptr && ext->present) {
    xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(k->c, xcb_shm_query_version(k->c), nullptr);
    if (v != nullptr) {
      k->shmFd = v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2);
      std::free(v);
    }
  }
  return k;
}

Connection& Kit() {
  static Connection* k = OpenConnection();
  return *k;
}

// Events on the kit's connection are only errors of its own requests.
void DiscardEvents(xcb_connection_t* c) {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

}  // namespace

bool X11PresentAvailable() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  Connection& k = Kit();
  return k.c != nullptr && k.littleEndian && !xcb_connection_has_error(k.c);
}

void ShapeX11Window(uint32_t window, const QRegion& shape) {
  xcb_connection_t* c = Kit().c;
  if (c == nullptr || window == 0) return;
  if (shape.isEmpty()) {
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
  } else {
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : shape) {
      rects.push_back(xcb_rectangle_t{static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                      static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<uint32_t>(rects.size()), rects.data());
  }
  xcb_flush(c);
  DiscardEvents(c);
}

void WaitForQtRequests() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  if (c != nullptr && !xcb_connection_has_error(c)) std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// ---- overlay ----------------------------------------------------------------------

std::shared_ptr<const PictureOverlay> PictureOverlay::FromImage(const QImage& image) {
  auto o = std::make_shared<PictureOverlay>();
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  o->width = argb.width();
  o->height = argb.height();
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width();) {
      if ((line[x] >> 24) == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < argb.width() && (line[x] >> 24) != 0) ++x;
      o->runs.push_back({start, y, std::vector<uint32_t>(line + start, line + x)});
    }
  }
  return o;
}

void PictureOverlay::Apply(uint32_t* pixels, int w, int h, int strideBytes) const {
  if (w != width || h != height) return;
  for (const Run& r : runs) {
    auto* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<size_t>(r.y) * strideBytes) + r.x;
    for (size_t i = 0; i < r.pixels.size(); ++i) {
      const uint32_t s = r.pixels[i];
      const uint32_t a = s >> 24;
      if (a == 255) {
        dst[i] = s;
        continue;
      }
      // Premultiplied source over an opaque picture, per channel.
      const uint32_t d = dst[i];
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, sc + (dc * (255 - a) + 127) / 255) << shift;
      }
      dst[i] = out;
    }
  }
}

// ---- one window -------------------------------------------------------------------

struct X11Target::Impl {
  xcb_connection_t* c = nullptr;
  uint32_t window = 0;
  bool usable = false;  // the window's depth takes 32-bit pixels
  uint8_t depth = 0;
  xcb_gcontext_t gc = 0;
  // The shared-memory image (stride width * 4), when the server takes one.
  xcb_shm_seg_t seg = 0;
  void* map = nullptr;
  size_t mapBytes = 0;
  int imageWidth = 0, imageHeight = 0;
  bool syncPending = false;
  xcb_get_input_focus_cookie_t sync{};
  std::vector<uint32_t> staging;  // the picture with its overlay, for a put through the socket

  ~Impl() {
    if (c == nullptr) return;
    WaitForServer();
    ReleaseImage();
    if (gc != 0) xcb_free_gc(c, gc);
    xcb_flush(c);
  }

  void WaitForServer() {
    if (!syncPending) return;
    syncPending = false;
    std::free(xcb_get_input_focus_reply(c, sync, nullptr));
  }
  void ReleaseImage() {
    if (seg != 0) xcb_shm_detach(c, seg);
    if (map != nullptr) munmap(map, mapBytes);
    seg = 0;
    map = nullptr;
    mapBytes = 0;
    imageWidth = imageHeight = 0;
  }

  // A new window: its depth decides whether it takes our pixels.
  void Attach(uint32_t w) {
    window = w;
    usable = false;
    if (gc != 0) xcb_free_gc(c, gc);
    gc = 0;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (g == nullptr) return;
    depth = g->depth;
    std::free(g);
    bool thirtyTwoBits = false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
      if (it.data->depth == depth) thirtyTwoBits = it.data->bits_per_pixel == 32;
    }
    if ((depth != 24 && depth != 32) || !thirtyTwoBits) return;
    gc = xcb_generate_id(c);
    const uint32_t noExposures = 0;
    xcb_create_gc(c, gc, w, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    usable = true;
  }

  // A shared-memory image of width x height; false when the server takes none.
  bool SharedImage(int width, int height) {
    if (!Kit().shmFd) return false;
    if (map != nullptr && imageWidth == width && imageHeight == height) return true;
    WaitForServer();
    ReleaseImage();
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int fd = memfd_create("qel-picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      close(fd);
      return false;
    }
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
      close(fd);
      return false;
    }
    const xcb_shm_seg_t s = xcb_generate_id(c);
    // xcb closes the descriptor once it is sent.
    xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_fd_checked(c, s, fd, 1));
    if (e != nullptr) {
      std::free(e);
      munmap(m, bytes);
      return false;
    }
    seg = s;
    map = m;
    mapBytes = bytes;
    imageWidth = width;
    imageHeight = height;
    return true;
  }

  // The picture's column for each column of the window, and the first row's
  // step, as Qt's raster engine picks source pixels for a scaled drawImage
  // without smoothing (16.16 fixed point, sampled at pixel centres), so that
  // both paths show the same pixels. Made again only when a size changes.
  std::vector<int> columns;
  int columnsFrom = 0, columnsTo = 0;

  static uint32_t Step(int from, int to) {
    return static_cast<uint32_t>(65536.0 / (static_cast<double>(to) / from));
  }
  static uint32_t Start(uint32_t step) { return static_cast<uint32_t>(std::ceil(0.5 * step)) - 1; }

  void Columns(int from, int to) {
    if (columnsFrom == from && columnsTo == to) return;
    columnsFrom = from;
    columnsTo = to;
    columns.resize(static_cast<size_t>(to));
    const uint32_t step = Step(from, to);
    uint32_t at = Start(step);
    for (int x = 0; x < to; ++x, at += step) columns[static_cast<size_t>(x)] = std::min<int>(from - 1, static_cast<int>(at >> 16));
  }

  // The one copy of the picture on this path, into the image that is put:
  // line by line when it has the window's size, else scaled to it.
  void CopyIn(uint32_t* dst, int width, int height, const QImage& picture, const PictureOverlay* overlay) {
    const int pw = picture.width(), ph = picture.height();
    if (pw == width && ph == height) {
      for (int y = 0; y < height; ++y) {
        std::memcpy(dst + static_cast<size_t>(y) * width, picture.constScanLine(y), static_cast<size_t>(width) * 4);
      }
    } else {
      Columns(pw, width);
      const uint32_t step = Step(ph, height);
      uint32_t at = Start(step);
      const int* map = columns.data();
      for (int y = 0; y < height; ++y, at += step) {
        const auto* src = reinterpret_cast<const uint32_t*>(picture.constScanLine(std::min<int>(ph - 1, at >> 16)));
        uint32_t* line = dst + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) line[x] = src[map[x]];
      }
    }
    if (overlay != nullptr) overlay->Apply(dst, width, height, width * 4);
  }

  bool Put(uint32_t w, const QImage& picture, int width, int height, const PictureOverlay* overlay) {
    if (xcb_connection_has_error(c)) return false;
    if (w != window) Attach(w);
    if (!usable) return false;
    if (SharedImage(width, height)) {
      WaitForServer();
      CopyIn(static_cast<uint32_t*>(map), width, height, picture, overlay);
      xcb_shm_put_image(c, window, gc, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0,
                        static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, depth,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
      sync = xcb_get_input_focus(c);
      syncPending = true;
    } else {
      staging.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
      CopyIn(staging.data(), width, height, picture, overlay);
      // Bands of whole lines that fit in one request.
      const size_t lineBytes = static_cast<size_t>(width) * 4;
      const int band = std::max<int>(1, static_cast<int>((Kit().maxRequestBytes - 64) / lineBytes));
      for (int y = 0; y < height; y += band) {
        const int rows = std::min(band, height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth,
                      static_cast<uint32_t>(lineBytes * rows),
                      reinterpret_cast<const uint8_t*>(staging.data() + static_cast<size_t>(y) * width));
      }
    }
    xcb_flush(c);
    DiscardEvents(c);
    return !xcb_connection_has_error(c);
  }
};

X11Target::X11Target() : d_(std::make_unique<Impl>()) { d_->c = Kit().c; }

X11Target::~X11Target() = default;

bool X11Target::Put(uint32_t window, const QImage& picture, int width, int height, const PictureOverlay* overlay) {
  if (d_->c == nullptr || window == 0 || picture.isNull() || width <= 0 || height <= 0 || width > 32767 ||
      height > 32767) {
    return false;
  }
  return d_->Put(window, picture, width, height, overlay);
}

}  // namespace qel::ui
