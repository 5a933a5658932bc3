// Result texts of the client library and the devices, the input checks of
// numeric edit boxes, and the one-colour static.
#pragma once
#include <cstdint>
#include <string>

#include "qel/ui/controls.h"
#include "qel/ui/dialog.h"
#include "qel/wintypes.h"

namespace qel::config {

// The user text of a result code in the current language; empty for an unknown code.
std::string GetErrorText(int32_t code);
// GetErrorText of the client library's last error.
std::string LastErrorText();

// 1 when every character of text occurs in allowed (an empty text passes).
int ContainsOnly(const std::string& text, const std::string& allowed);

// Checks an edit's text against the allowed characters and, with checkRange,
// the range: a text with other characters is put back to lastGood, a value
// above max becomes max; both return 0, as does a value below min (left as
// typed). lastGood is the caller's, kept between calls. Called from EN_CHANGE.
int CheckEditValue(ui::Edit* edit, const std::string& allowed, int max, int min, int checkRange,
                   std::string& lastGood);

inline constexpr const char* kDecimalDigits = "0123456789";

// A static control painted in one colour (the region editors' colour swatches).
class CStaticEx {
 public:
  bool SubclassDlgItem(int id, ui::Dialog* dialog);
  void SetFillColour(COLORREF colour);
  COLORREF FillColour() const { return fill_; }

 private:
  ui::Static* control_ = nullptr;
  COLORREF fill_ = 0;
};

// The failure report of the pages: a box whose caption is the result text of
// the client library's last error and whose body is the page's translated text.
void ReportFailure(ui::Dialog* page, const std::string& text);

// The built-in text of a result code, untranslated (programs that show the
// texts as they stand, the demo); empty for an unknown code.
std::string BuiltInErrorText(int32_t code);

}  // namespace qel::config
