// The application object and the tree images.
#include "app.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

#include "QELClient.h"

namespace qel::config {

namespace {
constexpr int kTreeImageCount = 27;
constexpr int kTreeImageSize = 16;
}  // namespace

CQELConfigApp::CQELConfigApp() { initResult_ = QEL_DVR_InitSDK(); }

CQELConfigApp::~CQELConfigApp() {
  // After the host's Qt application has gone, the images are left to the
  // process rather than freed without it.
  if (QCoreApplication::instance() == nullptr && !images_.empty()) {
    new std::vector<QIcon>(std::move(images_));
  }
  if (initResult_) {
    QEL_DVR_DeInitSDK();
    initResult_ = 0;
  }
}

// Small glyphs told apart by colour and shape; the index is what the tree uses.
void CQELConfigApp::LoadTreeImages() {
  if (imagesBuilt_) return;
  imagesBuilt_ = true;
  for (int i = 0; i < kTreeImageCount; ++i) {
    QPixmap p(kTreeImageSize, kTreeImageSize);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor c = QColor::fromHsv((i * 47) % 360, 160, 200);
    g.setPen(c.darker(150));
    g.setBrush(c);
    if (i % 3 == 0) {
      g.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    } else if (i % 3 == 1) {
      g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    } else {
      g.drawRect(QRectF(2.5, 3.5, 11, 9));
    }
    images_.emplace_back(p);
  }
}

CQELConfigApp& TheApp() {
  static CQELConfigApp app;
  return app;
}

const std::vector<std::string>& UserLevelNames() {
  static const std::vector<std::string> names = {"普通用户", "操作员", "管理员", "超级管理员"};
  return names;
}

// The application object exists from load to unload, so the client library
// is started when this library loads.
[[maybe_unused]] const CQELConfigApp& kStartAtLoad = TheApp();

}  // namespace qel::config
