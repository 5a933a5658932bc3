// A private temporary folder for one test, removed with everything in it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qel::test {

class TempDir {
 public:
  // mkdtemp rewrites the XXXXXX inside tmpl's own buffer. On failure path_ stays empty, so path()
  // is empty and the destructor removes nothing.
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qeltest.XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    EXPECT_FALSE(path_.empty()) << "cannot make a temporary folder";
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Joins the folder and a name with "/"; the name is used as given.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qel::test
