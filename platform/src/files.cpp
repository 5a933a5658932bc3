// The program's folder, settings file locations and folder listings.
#include "qel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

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

namespace {

// The folder a walk has left for one of its subfolders: where to go on
// reading it, and which folder it is, checked when the walk comes back up.
struct WalkLevel {
  off_t resume;  // the position after the subfolder's entry
  dev_t dev;
  ino_t ino;
  size_t pathLength;  // of the folder's path
};

// A folder is read with getdents64 into one buffer for the whole walk.
constexpr size_t kWalkBuffer = 32 * 1024;

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

int OpenFolderAt(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

DirEntry MakeEntry(const char* name, const struct stat& st) {
  DirEntry out;
  out.name = name;
  if (S_ISREG(st.st_mode)) {
    out.kind = DirEntry::Kind::File;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = DirEntry::Kind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = DirEntry::Kind::Link;
  }
  out.size = st.st_size;
  out.modified = st.st_mtime;
  return out;
}

}  // namespace

bool WalkFolder(const std::string& folder, bool subfolders,
                const std::function<bool(const std::string& path, const DirEntry& entry)>& visit,
                std::string* error) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat here {};
  if (fd < 0 || ::fstat(fd, &here) != 0) {
    if (error != nullptr) *error = "cannot read " + folder + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Only the folder being read is open: going down closes it (its position
  // is kept), coming back up opens ".." of the subfolder and checks that it
  // is the same folder before reading on.
  std::vector<WalkLevel> above;
  std::vector<char> buffer(kWalkBuffer);
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (got <= 0) {  // the end of this folder, or it cannot be read further
      if (above.empty()) break;
      const WalkLevel level = above.back();
      above.pop_back();
      const int up = OpenFolderAt(fd, "..");
      ::close(fd);
      fd = up;
      if (fd < 0 || ::fstat(fd, &here) != 0 || here.st_dev != level.dev || here.st_ino != level.ino ||
          ::lseek(fd, level.resume, SEEK_SET) < 0) {
        break;  // the tree was moved while it was walked: what is left is not where it was
      }
      path.resize(level.pathLength);
      continue;
    }
    for (long at = 0; at < got;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      struct stat st {};
      // Without following links: a link is visited as what it is.
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since it was read
      const size_t length = path.size();
      if (path.back() != '/') path += '/';
      path += name;
      if (!visit(path, MakeEntry(name, st))) {
        ::close(fd);
        return true;
      }
      if (subfolders && S_ISDIR(st.st_mode)) {
        const int child = OpenFolderAt(fd, name);
        if (child >= 0) {
          above.push_back(WalkLevel{static_cast<off_t>(d->d_off), here.st_dev, here.st_ino, length});
          ::close(fd);
          fd = child;
          ::fstat(fd, &here);
          break;  // the rest of this buffer is read again on the way back
        }
      }
      path.resize(length);
    }
  }
  if (fd >= 0) ::close(fd);
  return true;
}

bool ListDirectory(const std::string& folder, std::vector<DirEntry>* entries, std::string* error) {
  entries->clear();
  return WalkFolder(
      folder, false,
      [entries](const std::string&, const DirEntry& e) {
        entries->push_back(e);
        return true;
      },
      error);
}

}  // namespace qel
