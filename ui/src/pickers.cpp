// File pickers used the classic way: classic filters converted to the
// service's form; the service adds a save's default extension.
#include <string>
#include <vector>

#include "qel/ui/services.h"

namespace qel::ui {

namespace {

// Empty fields are kept: "a||b" gives {"a","","b"}, and an empty string gives {""}.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// Only spaces are trimmed; an all-space string becomes empty.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

// Example: "Text (*.txt)|*.txt;*.log|All (*.*)|*.*||" gives "Text (*.txt *.log);;All (*)".
// Trailing bars are dropped, a parenthesised tail of a description is replaced by the patterns,
// and *.* becomes *. Pairs with no patterns are skipped, as is an odd last description.
std::string ConvertClassicFilter(const std::string& classic) {
  std::string text = classic;
  while (!text.empty() && text.back() == '|') text.pop_back();
  const std::vector<std::string> parts = Split(text, '|');
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description = Trim(parts[i]);
    if (!description.empty() && description.back() == ')') {
      const size_t open = description.rfind('(');
      if (open != std::string::npos) description = Trim(description.substr(0, open));
    }
    std::string patterns;
    for (const std::string& p : Split(parts[i + 1], ';')) {
      const std::string pattern = Trim(p) == "*.*" ? "*" : Trim(p);
      if (pattern.empty()) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += pattern;
    }
    if (patterns.empty()) continue;
    if (!out.empty()) out += ";;";
    out += description + " (" + patterns + ")";
  }
  return out;
}

bool SaveFileDialog(QWidget* owner, const std::string& defaultExt, const std::string& classicFilter,
                    std::string* path, const std::string& title) {
  return GetDialogService().SaveFile(owner, title, ConvertClassicFilter(classicFilter), defaultExt, path);
}

bool OpenFileDialog(QWidget* owner, const std::string& classicFilter, std::string* path, const std::string& title) {
  return GetDialogService().OpenFile(owner, title, ConvertClassicFilter(classicFilter), path);
}

}  // namespace qel::ui
