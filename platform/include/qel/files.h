// Files and folders: the program's folder, where a program's settings file
// lives, and folder listings for file searches.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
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

// Walks folder entry by entry, in the order the system gives them, without
// "." and "..": visit gets each entry's full path (folder + "/" + name, valid
// during the call) and the entry, and returns false to end the walk at once.
// With subfolders set, a folder entry is visited and then entered before the
// entries after it. The walk holds one folder open at a time and keeps a few
// bytes per level besides the path, so neither a folder of any size nor a
// tree of any depth makes it take more memory or descriptors; paths longer
// than PATH_MAX are reached. Symbolic links are reported as links and never
// followed, so the walk cannot loop or leave the tree. A subfolder that
// cannot be read is visited but not entered. False with the reason when
// folder itself cannot be read.
bool WalkFolder(const std::string& folder, bool subfolders,
                const std::function<bool(const std::string& path, const DirEntry& entry)>& visit,
                std::string* error = nullptr);

// The entries of folder (WalkFolder without subfolders), in the order the
// system gives them. False with the reason when the folder cannot be read.
bool ListDirectory(const std::string& folder, std::vector<DirEntry>* entries, std::string* error = nullptr);

}  // namespace qel
