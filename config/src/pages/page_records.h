// Byte-level access to the device records the pages edit. Pages keep each
// record as the bytes read and change only the fields they show, so every
// other byte goes back to the device as it came.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QELClient.h"
#include "language.h"
#include "qel/ui/controls.h"

namespace qel::config {

using Record = std::vector<uint8_t>;

// Reads a configuration record of exactly size bytes; false (and the record
// untouched) when the read fails.
inline bool ReadRecord(DVR_USER_HANDLE user, int type, Record& record, size_t size) {
  Record got(size, 0);
  int returned = 0;
  if (!QEL_DVR_GetDVRConfig(user, type, got.data(), static_cast<int>(size), &returned)) return false;
  record = std::move(got);
  return true;
}

inline bool WriteRecord(DVR_USER_HANDLE user, int type, const Record& record) {
  return QEL_DVR_SetDVRConfig(user, type, record.data(), static_cast<int>(record.size())) != 0;
}

// A zero-padded text field; a field filled to its width has no terminator.
inline std::string GetTextField(const Record& r, size_t offset, size_t width) {
  const char* p = reinterpret_cast<const char*>(r.data() + offset);
  return std::string(p, strnlen(p, width));
}

inline void PutTextField(Record& r, size_t offset, size_t width, const std::string& text) {
  std::memset(r.data() + offset, 0, width);
  std::memcpy(r.data() + offset, text.data(), std::min(width, text.size()));
}

inline uint32_t Get16(const Record& r, size_t offset) { return r[offset] | (r[offset + 1] << 8); }
inline void Put16(Record& r, size_t offset, uint32_t v) {
  r[offset] = static_cast<uint8_t>(v);
  r[offset + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Get32(const Record& r, size_t offset) {
  uint32_t v;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}
inline void Put32(Record& r, size_t offset, uint32_t v) { std::memcpy(r.data() + offset, &v, 4); }

// Selects a stored code in a combo; a code beyond its items leaves it without a selection.
inline void SelectCode(ui::ComboBox* combo, int code) {
  combo->SetCurSel(code < combo->GetCount() ? code : -1);
}
// The combo's selection as a byte; without a selection the value read stays.
inline void StoreSelection(const ui::ComboBox* combo, Record& r, size_t offset) {
  const int sel = combo->GetCurSel();
  if (sel >= 0) r[offset] = static_cast<uint8_t>(sel);
}

// The decimal value of a text of digits; false for an empty text, other
// characters or a value above max.
inline bool ParseDecimal(const std::string& text, uint32_t max, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// A numeric field of one byte or of 16 bits.
inline uint32_t GetField(const Record& r, size_t offset, size_t width) {
  return width == 2 ? Get16(r, offset) : r[offset];
}
// Stores a decimal text into such a field; a text that does not fit the
// field leaves it as it is (the page's range checks refuse it).
inline void StoreDecimal(Record& r, size_t offset, size_t width, const std::string& text) {
  uint32_t v = 0;
  if (!ParseDecimal(text, width == 2 ? 0xFFFF : 0xFF, &v)) return;
  if (width == 2) {
    Put16(r, offset, v);
  } else {
    r[offset] = static_cast<uint8_t>(v);
  }
}

// Selects the first item carrying this item data; none when no item does.
inline void SelectItemData(ui::ComboBox* combo, uintptr_t data) {
  int index = -1;
  for (int i = 0; i < combo->GetCount() && index < 0; ++i) {
    if (combo->GetItemData(i) == data) index = i;
  }
  combo->SetCurSel(index);
}
// The selected item's data as a byte; without a selection the value read stays.
inline void StoreItemData(const ui::ComboBox* combo, Record& r, size_t offset) {
  if (combo->GetCurSel() >= 0) r[offset] = static_cast<uint8_t>(combo->GetItemData(combo->GetCurSel()));
}

// Fills a message format: each "%s" or "%d" takes the next argument, "%%"
// gives "%", other text is copied. Formats may come from the language file,
// so they are never handed to printf.
inline std::string FillFormat(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char n = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '%' && n == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && (n == 's' || n == 'd') && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Empties a combo and fills it with translated items.
inline void FillCombo(ui::ComboBox* combo, const std::vector<std::string>& items) {
  combo->ResetContent();
  for (const std::string& item : items) combo->AddString(Language().GetString(item));
}

}  // namespace qel::config
