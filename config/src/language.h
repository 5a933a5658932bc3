// The language table: every text the sheet shows passes through it. With the
// built-in language a text comes back unchanged; with the file language it is
// looked up in the language file "Lang/QELConfig.txt" beside the program (or
// the file named by QEL_CONFIG_LANG_FILE).
//
// The file is INI-like: "[Section]" headers, key=value lines, lines holding
// "//" ignored. Section "StringTable" is keyed by the built-in text (line
// breaks written \n); a dialog's section is named by its class and keyed by
// decimal control ids. Lines are decoded from GBK to UTF-8 when the file is
// read, so a GBK trail byte that happens to equal '[' or '\' is never taken
// for one.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel::ui {
class Dialog;
class Control;
}  // namespace qel::ui

namespace qel::config {

inline constexpr int LANGTYPE_AUTO = 0;
inline constexpr int LANGTYPE_CHINESE = 1;
inline constexpr int LANGTYPE_FILE = 2;

class CIniFile {
 public:
  virtual ~CIniFile() = default;
  // 1 when the file was read. A missing file is created empty where its folder
  // is writable; a file that cannot be written is still read.
  int Load(const std::string& path);
  // 1 and the value when the key was found.
  int GetValue(const std::string& section, const std::string& key, std::string* value) const;
  // The 1-based line of the entry; -2 when the section ends before the key; -1
  // when the section or the key is absent.
  int FindKey(const std::string& section, const std::string& key) const;
  bool IsLoaded() const { return loaded_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;  // UTF-8, without line ends
  bool loaded_ = false;
  std::string path_;
};

class CMutiLanguage {
 public:
  CMutiLanguage();
  virtual ~CMutiLanguage() = default;
  // 1 when the built-in texts are selected or the language file was read.
  int SetLanguage(int langType);
  int LanguageType() const { return type_; }
  std::string GetString(const std::string& text) const;
  // Translates a dialog's caption and its controls (by control id) from the
  // section named by the dialog's class name.
  void TranslateDialog(const std::string& section, ui::Dialog& dialog);
  // The language file: QEL_CONFIG_LANG_FILE when set, else Lang/QELConfig.txt
  // in the program's folder.
  static std::string LanguageFilePath();
  // The system's default language id (0x0804 for Chinese, PRC), from the locale.
  static int SystemDefaultLangId();

 private:
  std::unique_ptr<CIniFile> file_;
  int type_ = LANGTYPE_CHINESE;
  std::vector<std::string> names_;
  std::recursive_mutex mu_;
  void TranslateControl(ui::Control& control, const std::string& section);
};

// The library's one language table.
CMutiLanguage& Language();

}  // namespace qel::config
