// Byte-level access to the device records the pages edit. Pages keep each
// record as the bytes read and change only the fields they show, so every
// other byte goes back to the device as it came.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QELClient.h"
#include "language.h"
#include "qel/text.h"
#include "qel/ui/controls.h"
#include "qel/ui/dialog.h"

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

// A zero-padded GBK text of the device (a field filled to its width has no
// terminator) as the widgets show it, in UTF-8. A byte that starts no valid
// GBK character shows as U+FFFD, so the rest of the text still reads.
inline std::string DeviceText(const char* field, size_t width) {
  const std::string_view gbk(field, strnlen(field, width));
  if (auto whole = GbkToUtf8(gbk)) return *whole;
  std::string out;
  for (size_t i = 0; i < gbk.size();) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (i + 1 < gbk.size()) {
      if (auto pair = GbkToUtf8(gbk.substr(i, 2))) {
        out += *pair;
        i += 2;
        continue;
      }
    }
    out += "\xEF\xBF\xBD";
    ++i;
  }
  return out;
}

// UTF-8 text as GBK for the device, cut to at most width bytes without
// splitting a character; a character GBK cannot hold becomes "?".
inline std::string ToDeviceText(const std::string& utf8, size_t width) {
  std::string gbk;
  if (auto whole = Utf8ToGbk(utf8)) {
    gbk = std::move(*whole);
  } else {
    for (size_t i = 0; i < utf8.size();) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      gbk += Utf8ToGbk(std::string_view(utf8).substr(i, n)).value_or("?");
      i += n;
    }
  }
  gbk.resize(CutGbk(gbk, width).size());
  return gbk;
}

inline std::string GetTextField(const Record& r, size_t offset, size_t width) {
  return DeviceText(reinterpret_cast<const char*>(r.data() + offset), width);
}

// Stores what a text control holds into a field of the record as read. A text
// equal to what the field shows leaves the field's bytes as they are, even
// bytes that are not valid GBK; another text goes in as GBK, cut at a
// character boundary to the field's width and zero-padded.
inline void PutTextField(Record& r, size_t offset, size_t width, const std::string& text) {
  if (GetTextField(r, offset, width) == text) return;
  const std::string gbk = ToDeviceText(text, width);
  std::memset(r.data() + offset, 0, width);
  std::memcpy(r.data() + offset, gbk.data(), gbk.size());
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

// A field of a record that a structure describes (a region, a time segment,
// a schedule), copied out and back byte for byte.
template <class T>
T FieldAt(const Record& r, size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  assert(offset + sizeof(T) <= r.size());
  T t;
  std::memcpy(&t, r.data() + offset, sizeof t);
  return t;
}
template <class T>
void PutField(Record& r, size_t offset, const T& t) {
  static_assert(std::is_trivially_copyable_v<T>);
  assert(offset + sizeof(T) <= r.size());
  std::memcpy(r.data() + offset, &t, sizeof t);
}

// A flag of 1, 2 or 4 bytes shown by a check box (ticked when nonzero). The
// box's state goes in as 1 or 0 only when it differs from what the stored
// value shows, so a box left as shown keeps whatever nonzero value the device had.
inline void StoreCheck(Record& r, size_t offset, size_t width, int check) {
  const uint32_t stored = width == 4 ? Get32(r, offset) : width == 2 ? Get16(r, offset) : r[offset];
  const uint32_t v = check != 0 ? 1 : 0;
  if ((stored != 0) == (v != 0)) return;
  if (width == 4) {
    Put32(r, offset, v);
  } else if (width == 2) {
    Put16(r, offset, v);
  } else {
    r[offset] = static_cast<uint8_t>(v);
  }
}

// Whether the user can see and change control id of a page or dialog: its
// own visibility flag is set (the template's style, or the page's ShowWindow
// for the device's family or a mode) and it is enabled. A check made when a
// page saves reaches only such fields: any other field goes back as the
// device sent it, whatever its value.
inline bool UserCanChange(const ui::Dialog& dialog, int id) {
  const ui::Control* c = dialog.GetDlgItem(id);
  return c != nullptr && c->IsWindowVisible() && c->IsWindowEnabled();
}

// Selects a stored code in a combo; a code beyond its items leaves it without a selection.
inline void SelectCode(ui::ComboBox* combo, int code) {
  combo->SetCurSel(code < combo->GetCount() ? code : -1);
}
// The combo's selection as a byte; without a selection the value read stays.
inline void StoreSelection(const ui::ComboBox* combo, Record& r, size_t offset) {
  const int sel = combo->GetCurSel();
  if (sel >= 0) r[offset] = static_cast<uint8_t>(sel);
}
// The same for a 16-bit field.
inline void StoreSelection16(const ui::ComboBox* combo, Record& r, size_t offset) {
  const int sel = combo->GetCurSel();
  if (sel >= 0) Put16(r, offset, static_cast<uint32_t>(sel));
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

// The number a text begins with, as the classic conversion reads it (spaces,
// an optional sign, then digits; 0 when it begins with none), held to lo..hi.
inline long long LeadingNumber(const std::string& text, long long lo, long long hi) {
  return std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), lo, hi);
}

// Stores the number an edit shows into a field of one byte or of 16 bits, as
// pages do whose fields take the box's number whatever it holds: an empty box
// stores 0, a number beyond the field the field's largest value.
inline void StoreEditNumber(Record& r, size_t offset, size_t width, const std::string& text) {
  const auto v = static_cast<uint32_t>(LeadingNumber(text, 0, width == 2 ? 0xFFFF : 0xFF));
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

// The message that refuses a save over a field outside its range, naming the field.
inline std::string RangeRefusal(const char* name, uint32_t lo, uint32_t hi) {
  return FillFormat(Language().GetString("%s 必须在%d和%d之间!"),
                    {Language().GetString(name), std::to_string(lo), std::to_string(hi)});
}

// Empties a combo and fills it with translated items.
inline void FillCombo(ui::ComboBox* combo, const std::vector<std::string>& items) {
  combo->ResetContent();
  for (const std::string& item : items) combo->AddString(Language().GetString(item));
}

}  // namespace qel::config
