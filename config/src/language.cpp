// The language table and the reader of the language file.
#include "language.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "option_context.h"
#include "qel/text.h"
#include "qel/ui/dialog.h"
#include "qel/ui/services.h"

namespace qel::config {

namespace {

// The constructor makes one name for each type, LangType0 up to LangType19, and SetLanguage gives
// 0 for a file type below 0 or above this count.
constexpr int kLangTypeCount = 20;
// GetString looks texts up in this section, while dialogs are looked up in sections named by their
// class.
constexpr const char* kStringTable = "StringTable";

// Only spaces and tabs are dropped, and only at the front, so a line written "12 =x" gives the key
// "12 " and not "12".
std::string LeftTrim(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on just past the inserted text, so the inserted text is never replaced again.
  // For example, with "\n" turned into "\\n", a line break between a and b becomes a, a backslash,
  // n and b, once.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// The text before the first '=' (the whole line when '=' is its first character or absent).
std::string KeyOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos || eq == 0 ? line : line.substr(0, eq);
}

// The parts of a multi-item value: the texts after each "\n".
std::vector<std::string> ItemParts(const std::string& value) {
  std::vector<std::string> parts;
  // For the value "Items\na\nb", with the backslash-n written out, the parts are "a" and "b". The
  // text before the first marker is dropped, and a value with no marker gives no parts.
  size_t at = value.find("\\n");
  while (at != std::string::npos) {
    const size_t next = value.find("\\n", at + 2);
    // The last part runs to the end of the value. Two markers side by side give an empty part,
    // which TranslateControl skips.
    parts.push_back(value.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
    at = next;
  }
  return parts;
}

}  // namespace

// ---- CIniFile ---------------------------------------------------------------------

int CIniFile::Load(const std::string& path) {
  // The state is reset before anything is read, so a failed load leaves an empty, unloaded table
  // and GetValue then returns 0.
  lines_.clear();
  loaded_ = false;
  path_ = path;
  std::error_code ec;
  // With an error code the check cannot throw, and an error counts as a missing file, so whether
  // the file can be created decides the result.
  if (!std::filesystem::exists(path, ec)) {
    // Created empty where the folder allows it; nothing is made elsewhere.
    std::ofstream create(path, std::ios::binary);
    if (!create) return 0;
    loaded_ = true;
    return 1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  // The whole file is read as raw bytes; the '\r' before each '\n' is removed line by line below.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return 0;
  // A UTF-8 byte-order mark would otherwise be decoded together with the '['
  // of a first header line and hide that section.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  size_t start = 0;
  // Lines are split on '\n'. A final '\n' makes no extra empty line, because start then equals the
  // size and the loop stops.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that does not decode from GBK keeps its raw bytes instead of being dropped, so the
    // line numbers FindKey returns still match lines_.
    std::optional<std::string> utf8 = GbkToUtf8(line);
    lines_.push_back(utf8 ? *utf8 : line);
    start = end + 1;
  }
  loaded_ = true;
  return 1;
}

int CIniFile::FindKey(const std::string& section, const std::string& key) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string t = LeftTrim(lines_[i]);
    // A header is the first line, after leading blanks, that holds a '[' and has the section name
    // somewhere from position 1 on. Only that section is searched, because both exits of the inner
    // loop return.
    const bool header = t.find('[') != std::string::npos && t.size() > 1 && t.find(section, 1) != std::string::npos;
    if (!header) continue;
    for (size_t j = i + 1; j < lines_.size(); ++j) {
      const std::string& line = lines_[j];
      if (line.find("//") != std::string::npos) continue;
      // The substring test comes first, and only an exact key before '=' counts. So key "12" finds
      // "12=x", but on the line "112=x" the search goes on.
      if (line.find(key) != std::string::npos) {
        if (KeyOf(LeftTrim(line)) == key) return static_cast<int>(j + 1);
        continue;
      }
      // A line with '[' that does not hold the key ends the section, and -2 is returned.
      if (line.find('[') != std::string::npos) return -2;
    }
    return -1;
  }
  return -1;
}

int CIniFile::GetValue(const std::string& section, const std::string& key, std::string* value) const {
  if (!loaded_) return 0;
  const int line = FindKey(section, key);
  // -1 and -2 are both taken as not found.
  if (line < 1) return 0;
  const std::string& l = lines_[static_cast<size_t>(line - 1)];
  const size_t eq = l.find('=');
  *value = eq == std::string::npos ? l : l.substr(eq + 1);
  return 1;
}

// ---- CMutiLanguage ----------------------------------------------------------------

CMutiLanguage::CMutiLanguage() : file_(std::make_unique<CIniFile>()) {
  for (int i = 0; i < kLangTypeCount; ++i) names_.push_back("LangType" + std::to_string(i));
}

int CMutiLanguage::SystemDefaultLangId() {
  // Only the first of these variables that is set and not empty decides. For example, with LC_ALL
  // unset and LANG=zh_CN.UTF-8 the result is 0x0804, and with LANG=zh_TW it is 0x0409.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    const std::string s(v);
    return s.rfind("zh_CN", 0) == 0 ? 0x0804 : 0x0409;
  }
  return 0x0409;
}

std::string CMutiLanguage::LanguageFilePath() {
  if (const char* p = std::getenv("QEL_CONFIG_LANG_FILE"); p != nullptr && *p != '\0') return p;
  return GetModuleDir() + "Lang/QELConfig.txt";
}

int CMutiLanguage::SetLanguage(int langType) {
  // Each call starts from a new empty table, so no entries from the language before remain. With
  // the built-in texts nothing is loaded, and every lookup returns its own text.
  file_ = std::make_unique<CIniFile>();
  if (names_.empty()) return 0;
  int type = langType;
  // Automatic selects the built-in texts only under the 0x0804 locale and the file otherwise; any
  // type of 3 or more becomes the built-in texts, so 5 gives 1.
  if (type == LANGTYPE_AUTO) {
    type = SystemDefaultLangId() == 0x0804 ? LANGTYPE_CHINESE : LANGTYPE_FILE;
  } else if (type >= 3) {
    type = LANGTYPE_CHINESE;
  }
  type_ = type;
  int result = 1;
  // Only type 2 or a negative type gets here; a negative type returns 0 without reading anything.
  if (type != LANGTYPE_CHINESE) result = type < 0 || type > kLangTypeCount ? 0 : file_->Load(LanguageFilePath());
  // The kit's standard buttons speak the language in force.
  ui::SetStandardButtonTexts(
      {GetString("确定"), GetString("取消"), GetString("是"), GetString("否"), GetString("重试")});
  return result;
}

std::string CMutiLanguage::GetString(const std::string& text) const {
  // Real line breaks are turned into backslash-n to build the key and turned back in the value
  // found, so a text over several lines keeps its breaks.
  const std::string key = ReplaceAll(text, "\n", "\\n");
  std::string value;
  // An empty value counts as missing, so "key=" with nothing after it shows the built-in text.
  if (file_->GetValue(kStringTable, key, &value) && !value.empty()) return ReplaceAll(value, "\\n", "\n");
  return text;
}

void CMutiLanguage::TranslateDialog(const std::string& section, ui::Dialog& dialog) {
  // The lock is held over the caption and all controls; being recursive, it lets the same thread
  // enter again without blocking.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string value;
  if (file_->GetValue(section, std::to_string(dialog.GetDlgCtrlID()), &value) && !value.empty()) {
    dialog.SetWindowText(value);
  }
  for (const auto& c : dialog.Controls()) TranslateControl(*c, section);
}

void CMutiLanguage::TranslateControl(ui::Control& control, const std::string& section) {
  const std::string cls = control.ClassName();
  const int id = control.GetDlgCtrlID();
  std::string value;
  const bool found = file_->GetValue(section, std::to_string(id), &value) && !value.empty();
  // List-like controls take their item texts from the parts of the value and are never given a
  // window text. A part with no item to match is ignored for a combo box, and for lists and tabs
  // the loop stops at the first index the setter refuses.
  if (cls == "ComboBox" || cls == "SysListView32" || cls == "SysTabControl32") {
    if (!found) return;
    const std::vector<std::string> parts = ItemParts(value);
    for (size_t i = 0; i < parts.size(); ++i) {
      // An empty part leaves that item as it was, so a value can change later items only.
      if (parts[i].empty()) continue;
      const int at = static_cast<int>(i);
      if (auto* combo = dynamic_cast<ui::ComboBox*>(&control)) {
        if (at >= combo->GetCount()) break;
        combo->DeleteString(at);
        combo->InsertString(at, parts[i]);
      } else if (auto* list = dynamic_cast<ui::ListCtrl*>(&control)) {
        if (!list->SetColumnText(at, parts[i])) break;
      } else if (auto* tab = dynamic_cast<ui::TabCtrl*>(&control)) {
        if (!tab->SetItemText(at, parts[i])) break;
      }
    }
    return;
  }
  // Any other control needs an id from 1 to 65534 and a value that is not empty; otherwise its
  // text stays as it is.
  if (id >= 1 && id <= 65534 && found) control.SetWindowText(value);
}

// It is made on first use, and all dialogs share this one table.
CMutiLanguage& Language() {
  static CMutiLanguage language;
  return language;
}

}  // namespace qel::config
