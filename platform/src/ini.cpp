// The INI document: parsing, the private-profile lookup rules, and the
// atomic save (temporary file, flush, rename).
#include "qel/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "qel/text.h"

namespace qel {

namespace {

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A name fits a header or the left side of an entry.
bool ValidName(std::string_view name) {
  return !Trim(name).empty() && name.find_first_of("=[]\r\n") == std::string_view::npos &&
         Utf8ToGbk(name).has_value();
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool IniFile::Load(const std::string& path, std::string* error) {
  path_ = path;
  sections_.clear();
  sections_.push_back(Section{});
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, Errno(("cannot read " + path).c_str()));
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) {
    SetError(error, "cannot read " + path);
    return false;
  }
  const std::string text = all.str();
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(from, end - from);
    from = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::optional<std::string> utf8 = GbkToUtf8(raw);
    const std::string_view line = utf8 ? Trim(*utf8) : std::string_view{};
    if (utf8 && !line.empty() && line.front() == '[') {
      Section s;
      const size_t close = line.find(']');
      s.name = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      s.rawHeader = raw;
      s.header = true;
      sections_.push_back(std::move(s));
      continue;
    }
    Line l;
    l.raw = raw;
    const size_t eq = line.find('=');
    if (utf8 && eq != std::string_view::npos && eq > 0 && line.front() != ';') {
      l.key = std::string(Trim(line.substr(0, eq)));
      l.value = std::string(Trim(line.substr(eq + 1)));
      l.entry = !l.key.empty();
    }
    sections_.back().lines.push_back(std::move(l));
  }
  return true;
}

IniFile::Section* IniFile::Find(std::string_view section) {
  for (Section& s : sections_) {
    if (s.header && SameName(s.name, section)) return &s;
  }
  return nullptr;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  return const_cast<IniFile*>(this)->Find(section);
}

const IniFile::Line* IniFile::FindKey(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return nullptr;
  for (const Line& l : s->lines) {
    if (l.entry && SameName(l.key, key)) return &l;
  }
  return nullptr;
}

bool IniFile::HasSection(std::string_view section) const { return Find(section) != nullptr; }

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t size) const {
  const Line* l = FindKey(section, key);
  std::string_view value = def;
  if (l != nullptr) {
    value = l->value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
  }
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
  const auto low = static_cast<uint32_t>(negative ? (0 - n) : n);
  return static_cast<int>(low);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!ValidName(section) || !ValidName(key) || value.find_first_of("\r\n") != std::string_view::npos ||
      !Utf8ToGbk(value)) {
    return false;
  }
  if (sections_.empty()) sections_.push_back(Section{});
  Section* s = Find(section);
  if (s == nullptr) {
    Section added;
    added.name = std::string(Trim(section));
    added.header = true;
    sections_.push_back(std::move(added));
    s = &sections_.back();
  }
  for (Line& l : s->lines) {
    if (l.entry && SameName(l.key, key)) {
      l.value = std::string(value);
      l.raw.clear();
      return true;
    }
  }
  Line l;
  l.key = std::string(Trim(key));
  l.value = std::string(value);
  l.entry = true;
  // Before the blank lines that end the section, so the file keeps its spacing.
  auto at = s->lines.end();
  while (at != s->lines.begin() && !std::prev(at)->entry && Trim(std::prev(at)->raw).empty()) --at;
  s->lines.insert(at, std::move(l));
  return true;
}

bool IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = Find(section);
  if (s == nullptr) return;
  std::erase_if(s->lines, [&](const Line& l) { return l.entry && SameName(l.key, key); });
}

void IniFile::DeleteSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return s.header && SameName(s.name, section); });
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const Section& s : sections_) {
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
      if (l.entry && l.raw.empty()) {
        out += Utf8ToGbk(l.key).value_or(std::string{});
        out += '=';
        out += Utf8ToGbk(l.value).value_or(std::string{});
      } else {
        out += l.raw;
      }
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
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if ((st.st_mode & 0222) == 0) {
      SetError(error, path + " is read-only");
      return false;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      SetError(error, Errno(("cannot write " + path).c_str()));
      return false;
    }
    mode = st.st_mode & 07777;
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, Errno(("cannot create a file beside " + path).c_str()));
    return false;
  }
  const std::string data = Serialize();
  std::string failure;
  if (::fchmod(fd, mode) != 0) failure = Errno("cannot set the file mode");
  size_t done = 0;
  while (failure.empty() && done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = Errno(("cannot write " + temp).c_str());
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (failure.empty() && ::fsync(fd) != 0) failure = Errno(("cannot flush " + temp).c_str());
  if (::close(fd) != 0 && failure.empty()) failure = Errno(("cannot close " + temp).c_str());
  if (failure.empty() && ::rename(temp.c_str(), path.c_str()) != 0) {
    failure = Errno(("cannot replace " + path).c_str());
  }
  if (!failure.empty()) {
    ::unlink(temp.c_str());
    SetError(error, failure);
    return false;
  }
  return true;
}

}  // namespace qel
