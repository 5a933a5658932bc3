// The program's folder, settings file locations and folder listings.
#include "qel/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qel {

std::string ProgramDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return "./";
  return exe.parent_path().string() + "/";
}

std::string UserConfigDir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') return std::string(x) + "/qel";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/qel";
}

std::string SettingsFilePath(const std::string& fileName, const char* overrideVar) {
  if (overrideVar != nullptr) {
    if (const char* p = std::getenv(overrideVar); p != nullptr && p[0] != '\0') return p;
  }
  // Beside the program only where such a file already stands (a copy set up
  // by hand, a portable folder): an installed program's folder belongs to the
  // system, and a build folder is thrown away with what it holds.
  const std::string beside = ProgramDir() + fileName;
  struct stat st {};
  if (::lstat(beside.c_str(), &st) == 0) return beside;
  const std::string dir = UserConfigDir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  return dir + "/" + fileName;
}

bool ListDirectory(const std::string& folder, std::vector<DirEntry>* entries, std::string* error) {
  entries->clear();
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = dfd < 0 ? nullptr : ::fdopendir(dfd);
  if (d == nullptr) {
    if (error != nullptr) *error = "cannot read " + folder + ": " + std::strerror(errno);
    if (dfd >= 0) ::close(dfd);
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry out;
    out.name = e->d_name;
    struct stat st {};
    // Without following links: a link is listed as what it is.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since readdir
    if (S_ISREG(st.st_mode)) {
      out.kind = DirEntry::Kind::File;
    } else if (S_ISDIR(st.st_mode)) {
      out.kind = DirEntry::Kind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
      out.kind = DirEntry::Kind::Link;
    }
    out.size = st.st_size;
    out.modified = st.st_mtime;
    entries->push_back(std::move(out));
  }
  ::closedir(d);
  return true;
}

}  // namespace qel
