// INI files in the private-profile format: "[section]" lines, "key=value"
// lines, GBK text on disk. The document is read whole, changed in memory and
// saved whole in one atomic write, so a program that rewrites many keys
// writes the file once and a failed save leaves the old file as it was.
// Sections and keys are found through hash tables, so reading, changing and
// writing a document take time linear in its size, whatever a file holds.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

class IniFile {
 public:
  // Reads path. A missing file is an empty document (true); an unreadable one,
  // or anything but a regular file (a FIFO, a device, a folder: refused
  // without waiting on it), gives false with the reason. Lines that are not
  // valid GBK are kept as they are and written back unchanged, but match no
  // section or key.
  bool Load(const std::string& path, std::string* error = nullptr);

  // The value of key in section (names compare without regard to ASCII case;
  // blanks around names and values are dropped, as are quotes around a value),
  // or def when the section or key is missing. size is the reader's buffer:
  // the value is cut to size - 1 GBK bytes, never inside a character.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        size_t size = 260) const;
  // The leading decimal number of the value (optionally signed; 0 when it has
  // none), or def when the key is missing.
  int GetInt(std::string_view section, std::string_view key, int def) const;
  bool HasSection(std::string_view section) const;

  // Sets key in section, adding the section at the end and the key at the end
  // of its section when missing. False (and nothing changed) when a name or
  // the value has no GBK form, a name holds '=', '[', ']' or a line break, or
  // the key starts with ';' (the line would read back as a comment). What is
  // kept is what a reader of the saved file gets: names and value without the
  // blanks around them.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInt(std::string_view section, std::string_view key, int value);
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);

  // The document as it would be written (GBK, CR LF line ends).
  std::string Serialize() const;
  // Writes the document to the path it was loaded from (or path): a temporary
  // file beside it, flushed to disk, renamed over the old one. A symbolic
  // link is followed and its target replaced (the temporary file beside the
  // target), so the link stays. An existing file that may not be written (no
  // permission, or marked read-only by having no write bit at all) is
  // refused, as is anything but a regular file. False with the reason on any
  // failure; the old file is then untouched.
  bool Save(std::string* error = nullptr) const;
  bool SaveAs(const std::string& path, std::string* error = nullptr) const;

  const std::string& Path() const { return path_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Line {
    std::string raw;    // the line as read (GBK) when it is kept verbatim
    std::string key;    // UTF-8; empty for verbatim lines
    std::string value;  // UTF-8
    bool entry = false;
    bool deleted = false;
    size_t next = kNone;  // the next entry of the same key in its section
  };
  // The items of one name: the first and the last, linked through next.
  struct Chain {
    size_t first;
    size_t last;
  };
  using Index = std::unordered_map<std::string, Chain>;  // by folded name
  struct Section {
    std::string name;  // UTF-8; the lines before the first header have none
    std::string rawHeader;
    bool header = false;
    bool deleted = false;
    size_t next = kNone;  // the next section of the same name
    std::vector<Line> lines;            // up to the blank lines that end the section
    std::vector<std::string> blankEnd;  // those blank lines, kept after added keys
    Index keys;
  };
  Section* Find(std::string_view section);
  const Section* Find(std::string_view section) const;
  const Line* FindKey(std::string_view section, std::string_view key) const;
  Section& AddSection(Section s);

  std::string path_;
  // Deleted sections and lines stay in place, marked, and are not written.
  std::vector<Section> sections_;
  Index names_;
};

}  // namespace qel
