// Files and folders: the program's folder, where a program's settings file
// lives, and folder listings for file searches.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qel {

// The folder of the running program, ending with '/'; "./" when unknown.
std::string ProgramDir();

// The kit's folder of per-user settings: $XDG_CONFIG_HOME/qel, else ~/.config/qel.
std::string UserConfigDir();

// Where a program keeps its settings file fileName: the path in the
// environment variable overrideVar when it is set, else beside the program
// when a file of that name stands there already, else in UserConfigDir()
// (created, mode 0700).
std::string SettingsFilePath(const std::string& fileName, const char* overrideVar);

struct DirEntry {
  enum class Kind { File, Folder, Link, Other };
  std::string name;
  Kind kind = Kind::Other;
  int64_t size = 0;
  std::time_t modified = 0;  // last write, seconds since 1970
};

// The entries of folder, without "." and "..", in the order the system gives
// them. Symbolic links are reported as links and never followed, so a search
// that descends into folders cannot loop or leave the tree. False with the
// reason when the folder cannot be read.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>* entries, std::string* error = nullptr);

}  // namespace qel
