// The INI document: parsing, the private-profile lookup rules, and the
// atomic save (temporary file, flush, rename).
#include "qel/ini.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "qel/fd_io.h"
#include "qel/text.h"

namespace qel {

namespace {

// Drops spaces, tabs, CR and LF at both ends only, so "  a b\r\n" gives "a b"; text that is all
// blanks gives an empty view.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// The form under which names are looked up: without blanks around it and
// ASCII letters in lower case (UTF-8 never has those bytes inside a character).
std::string Fold(std::string_view name) {
  std::string f(Trim(name));
  for (char& c : f) {
    // Only ASCII letters are folded, so "Main" and "MAIN" meet but non-ASCII letters must match
    // byte for byte.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return f;
}

// A name fits a header or the left side of an entry.
bool ValidName(std::string_view name) {
  // '=', '[', ']', CR and LF are refused because each would change how the saved line is split
  // into header, key and value when read back.
  return !Trim(name).empty() && name.find_first_of("=[]\r\n") == std::string_view::npos &&
         Utf8ToGbk(name).has_value();
}

// Text as a reader of the saved file gets it: without the blanks around it,
// through GBK and back. nullopt when it has no GBK form.
std::optional<std::string> AsRead(std::string_view text) {
  // Running the text through GBK and back means a value written and then read again, or reloaded
  // from the saved file, compares equal to what is stored now.
  const std::optional<std::string> gbk = Utf8ToGbk(Trim(text));
  if (!gbk) return std::nullopt;
  return GbkToUtf8(*gbk);
}

bool BlankLine(std::string_view raw) { return Trim(raw).empty(); }

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// The file a save replaces: path with its symbolic links followed, so that
// the link stays and its target gets the new text. A link to nowhere gives
// the path it points at, where the save then creates the file.
std::optional<std::string> SaveTarget(std::string path, std::string* error) {
  // At most 40 links are followed; a loop of links ends here with an error instead of spinning.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      SetError(error, Errno("cannot look at " + path));
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    // readlink does not add a terminator, and a result that fills the whole buffer may have been
    // cut, so it is refused rather than used.
    if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
      SetError(error, n < 0 ? Errno("cannot read the link " + path) : "the link " + path + " is too long");
      return std::nullopt;
    }
    const std::string_view to(target, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // A relative target is taken from the link's own folder: a link "cfg/a.ini" pointing at
    // "b.ini" gives "cfg/b.ini", while "/etc/x" or a path without a slash is used as it stands.
    if (to.empty() || to.front() == '/' || slash == std::string::npos) {
      path = std::string(to);
    } else {
      path = path.substr(0, slash + 1) + std::string(to);
    }
  }
  SetError(error, "too many symbolic links in " + path);
  return std::nullopt;
}

// Adds item at (an index into items) to the chain of its name.
template <class Index, class Items>
void Link(Index& index, std::string folded, Items& items, size_t at) {
  // A new name records {at, at} as the first and last item of its chain; a repeated name hangs the
  // item after the current last through its next field, so the first item stays the one lookups
  // return.
  const auto [it, added] = index.try_emplace(std::move(folded), typename Index::mapped_type{at, at});
  if (!added) {
    items[it->second.last].next = at;
    it->second.last = at;
  }
}

// Marks every item of a name deleted and forgets the name.
template <class Index, class Items>
void Unlink(Index& index, std::string_view name, Items& items) {
  const auto it = index.find(Fold(name));
  if (it == index.end()) return;
  // Items are only marked deleted, never erased, so the indices kept in the other chains stay
  // valid; the walk stops at the first next that is not an index of items.
  for (size_t i = it->second.first; i < items.size(); i = items[i].next) items[i].deleted = true;
  index.erase(it);
}

}  // namespace

IniFile::Section& IniFile::AddSection(Section s) {
  sections_.push_back(std::move(s));
  // Only sections with a header are indexed, so the headerless lines before the first header can
  // never be found by name.
  if (sections_.back().header) Link(names_, Fold(sections_.back().name), sections_, sections_.size() - 1);
  return sections_.back();
}

bool IniFile::Load(const std::string& path, std::string* error) {
  path_ = path;
  sections_.clear();
  names_.clear();
  // Index 0 is always the headerless section that holds the lines before the first header.
  sections_.push_back(Section{});
  std::string why;
  const int fd = OpenRegularFile(path, O_RDONLY, &why);
  if (fd < 0) {
    // OpenRegularFile leaves its errno on failure; a missing file is an empty document, and path_
    // is kept so that Save creates the file.
    if (errno == ENOENT) return true;
    SetError(error, why);
    return false;
  }
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close, so it carries read's errno and not close's.
      SetError(error, Errno("cannot read " + path));
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);

  // Blank lines that end a section go after the keys added to it later.
  const auto seal = [](Section& s) {
    // With lines "k=1", "", "" the two blank lines go to blankEnd and a later WriteString appends
    // after "k=1".
    size_t keep = s.lines.size();
    while (keep > 0 && !s.lines[keep - 1].entry && BlankLine(s.lines[keep - 1].raw)) --keep;
    for (size_t i = keep; i < s.lines.size(); ++i) s.blankEnd.push_back(std::move(s.lines[i].raw));
    s.lines.resize(keep);
  };
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(from, end - from);
    from = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A line that is not valid GBK gets an empty view, so it is neither header nor entry and is
    // written back byte for byte from raw.
    const std::optional<std::string> utf8 = GbkToUtf8(raw);
    const std::string_view line = utf8 ? Trim(*utf8) : std::string_view{};
    if (utf8 && !line.empty() && line.front() == '[') {
      seal(sections_.back());
      Section s;
      const size_t close = line.find(']');
      // For "[ Main ]" close is 7 and the name is "Main"; without a ']' the name runs to the end
      // of the line.
      s.name = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      s.rawHeader = raw;
      s.header = true;
      AddSection(std::move(s));
      continue;
    }
    Section& s = sections_.back();
    Line l;
    l.raw = std::move(raw);
    const size_t eq = line.find('=');
    // eq > 0 on the trimmed line rejects "=v", and a leading ';' keeps comment lines out of the
    // key index.
    if (utf8 && eq != std::string_view::npos && eq > 0 && line.front() != ';') {
      l.key = std::string(Trim(line.substr(0, eq)));
      l.value = std::string(Trim(line.substr(eq + 1)));
      l.entry = !l.key.empty();
    }
    s.lines.push_back(std::move(l));
    if (s.lines.back().entry) Link(s.keys, Fold(s.lines.back().key), s.lines, s.lines.size() - 1);
  }
  seal(sections_.back());
  return true;
}

IniFile::Section* IniFile::Find(std::string_view section) {
  const auto it = names_.find(Fold(section));
  // A name used by several sections resolves to the first of them.
  return it == names_.end() ? nullptr : &sections_[it->second.first];
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  return const_cast<IniFile*>(this)->Find(section);
}

const IniFile::Line* IniFile::FindKey(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return nullptr;
  const auto it = s->keys.find(Fold(key));
  return it == s->keys.end() ? nullptr : &s->lines[it->second.first];
}

bool IniFile::HasSection(std::string_view section) const { return Find(section) != nullptr; }

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t size) const {
  const Line* l = FindKey(section, key);
  std::string_view value = def;
  if (l != nullptr) {
    value = l->value;
    // Quotes are removed only when the same kind stands at both ends: 'abc' gives abc, while 'abc"
    // and a lone quote stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
  }
  // size is counted as for a C buffer with its terminator: 0 gives nothing even for a found key,
  // and size - 1 is handed to CutGbk.
  if (size == 0) return {};
  const std::optional<std::string> gbk = Utf8ToGbk(value);
  if (!gbk) return {};
  return GbkToUtf8(CutGbk(*gbk, size - 1)).value_or(std::string{});
}

int IniFile::GetInt(std::string_view section, std::string_view key, int def) const {
  const Line* l = FindKey(section, key);
  if (l == nullptr) return def;
  const std::string v(Trim(l->value));
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  // Accumulated in 64 bits and wrapped to 32, as the classic reader does.
  uint64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + static_cast<uint64_t>(v[i] - '0');
  // "-5" accumulates 5, wraps to 2^64 - 5, and the low 32 bits read back as -5; "4294967297" keeps
  // only its low bits and gives 1; text without digits gives 0.
  const auto low = static_cast<uint32_t>(negative ? (0 - n) : n);
  return static_cast<int>(low);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A key starting with ';' would make a comment of its line.
  if (!ValidName(section) || !ValidName(key) || Trim(key).front() == ';' ||
      value.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  const std::optional<std::string> name = AsRead(section), keyName = AsRead(key), text = AsRead(value);
  if (!name || !keyName || !text) return false;
  // An IniFile never loaded has no sections; the headerless one that Load always puts first is
  // added here too.
  if (sections_.empty()) sections_.push_back(Section{});
  Section* s = Find(*name);
  if (s == nullptr) {
    Section added;
    added.name = *name;
    added.header = true;
    s = &AddSection(std::move(added));
  }
  std::string folded = Fold(*keyName);
  // Only the first line of the key's chain gets the value; clearing raw makes Serialize rebuild
  // that line as key=value.
  if (const auto same = s->keys.find(folded); same != s->keys.end()) {
    Line& l = s->lines[same->second.first];
    l.value = *text;
    l.raw.clear();
    return true;
  }
  Line l;
  l.key = *keyName;
  l.value = *text;
  l.entry = true;
  s->lines.push_back(std::move(l));
  Link(s->keys, std::move(folded), s->lines, s->lines.size() - 1);
  return true;
}

bool IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = Find(section);
  if (s != nullptr) Unlink(s->keys, key, s->lines);
}

void IniFile::DeleteSection(std::string_view section) {
  // Every section of that name is marked deleted, together with the lines it holds.
  Unlink(names_, section, sections_);
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const Section& s : sections_) {
    if (s.deleted) continue;
    if (s.header) {
      if (s.rawHeader.empty()) {
        out += '[';
        out += Utf8ToGbk(s.name).value_or(std::string{});
        out += ']';
      } else {
        out += s.rawHeader;
      }
      out += "\r\n";
    }
    for (const Line& l : s.lines) {
      if (l.deleted) continue;
      // Entries with raw set are written exactly as read, keeping their spacing and comments; new
      // or changed entries are rebuilt in GBK.
      if (l.entry && l.raw.empty()) {
        out += Utf8ToGbk(l.key).value_or(std::string{});
        out += '=';
        out += Utf8ToGbk(l.value).value_or(std::string{});
      } else {
        out += l.raw;
      }
      out += "\r\n";
    }
    for (const std::string& raw : s.blankEnd) {
      out += raw;
      out += "\r\n";
    }
  }
  return out;
}

bool IniFile::Save(std::string* error) const { return SaveAs(path_, error); }

bool IniFile::SaveAs(const std::string& path, std::string* error) const {
  if (path.empty()) {
    SetError(error, "no file name");
    return false;
  }
  const std::optional<std::string> target = SaveTarget(path, error);
  if (!target) return false;
  mode_t mode = 0600;
  struct stat st {};
  // An existing target keeps its permission bits; a new file gets 0600.
  if (::stat(target->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      SetError(error, NotRegularFileText(path, st.st_mode) + (*target != path ? "; it leads to " + *target : ""));
      return false;
    }
    // A file with no write bits at all is refused, even when the effective user could write it
    // anyway.
    if ((st.st_mode & 0222) == 0) {
      SetError(error, *target + " is read-only");
      return false;
    }
    if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) {
      SetError(error, Errno("cannot write " + *target));
      return false;
    }
    mode = st.st_mode & 07777;
  }
  // The temporary file sits in the target's folder, so rename stays within one file system and
  // readers see either the old or the new text.
  std::string temp = *target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, Errno("cannot create a file beside " + *target));
    return false;
  }
  const std::string data = Serialize();
  std::string failure;
  // Each step runs only while nothing has failed, but close always runs, and the first failure is
  // the one reported.
  if (::fchmod(fd, mode) != 0) failure = Errno("cannot set the file mode");
  if (failure.empty() && !WriteAll(fd, data.data(), data.size())) failure = Errno("cannot write " + temp);
  if (failure.empty() && ::fsync(fd) != 0) failure = Errno("cannot flush " + temp);
  if (::close(fd) != 0 && failure.empty()) failure = Errno("cannot close " + temp);
  if (failure.empty() && ::rename(temp.c_str(), target->c_str()) != 0) {
    failure = Errno("cannot replace " + *target);
  }
  if (!failure.empty()) {
    ::unlink(temp.c_str());
    SetError(error, failure);
    return false;
  }
  return true;
}

}  // namespace qel
