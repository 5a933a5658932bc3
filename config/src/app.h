// The library's application object: it starts the client library when the
// library loads and stops it at unload, and keeps the sheet's tree images.
#pragma once
#include <string>
#include <vector>

#include <QIcon>

namespace qel::config {

class CQELConfigApp {
 public:
  CQELConfigApp();
  ~CQELConfigApp();
  // Builds the 27 tree images once (needs the Qt application object).
  void LoadTreeImages();
  const std::vector<QIcon>& TreeImages() const { return images_; }

 private:
  std::vector<QIcon> images_;
  bool imagesBuilt_ = false;
  int initResult_ = 0;
};

CQELConfigApp& TheApp();

// The names of the user levels 0 to 3 (normal user, operator, administrator, super administrator).
const std::vector<std::string>& UserLevelNames();

}  // namespace qel::config
