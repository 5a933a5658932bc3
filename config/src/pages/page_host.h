// The alarm-host pages: input zones, what each alarm type drives, the
// automatic switching of live scenes and the serial parameters. Each page
// holds one fixed-size record of the host and edits one entry of it at a time.
#pragma once
#include <vector>

#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

// The record of a host page: its read and write types and its size.
struct HostRecord {
  int readType;
  int writeType;
  size_t size;
  const char* className;  // the page's section in the language file
};

// A number edit and the unsigned field of one or two bytes it fills.
struct NumberEdit {
  int id;
  size_t offset;
  size_t width;
};

// Shows each field as a decimal number in its edit.
void ShowNumbers(ui::Dialog& page, const Record& r, const std::vector<NumberEdit>& edits);
// Stores the edits' numbers into their fields when every one is a whole
// number that fits its field; otherwise the first that does not gets the
// exchange's message and the focus, and nothing is stored.
bool StoreNumbers(ui::Dialog& page, Record& r, const std::vector<NumberEdit>& edits);

// The read, restore and save common to the host pages. Save stays disabled
// until a read succeeded, so a record never read is never written.
class CHostPage : public ui::PropertyPage {
 public:
  bool OnInitDialog() override;
  bool Loaded() const { return loaded_; }

 protected:
  CHostPage(const ui::DialogTemplate* tmpl, DVR_USER_HANDLE user, uint32_t reserved, const HostRecord& kind);
  // Fills the controls from a record just read.
  virtual void ShowRecord() = 0;
  // Stores the shown values into the record; false when one was refused
  // (its message shown).
  virtual bool StoreShown() = 0;
  // Sets what the initialisation sets before the read.
  virtual void PrepareControls() {}
  // What a failed read at initialisation shows.
  virtual void ReportFirstReadFailure();
  // Copies the entry at source to each of the first eight entries the user
  // ticks in the channel selector (entries of entryBytes from offset first).
  void CopyEntry(size_t first, size_t entryBytes, int source);

  Record record_;

 private:
  bool Read();
  void ReportReadFailure();
  void OnRestore();
  void OnSave();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  HostRecord kind_;
  bool loaded_ = false;
};

class OptPageDVSAlarmInZone : public CHostPage {
 public:
  OptPageDVSAlarmInZone(DVR_USER_HANDLE user, uint32_t reserved);

 private:
  void ShowRecord() override;
  bool StoreShown() override;
  void ShowZone(int zone);
  void StoreZone(int zone);
  void OnZoneChanged();
  void OnCopy();

  int zone_ = 0;
};

class OptPageDVSAlarmOutRelate : public CHostPage {
 public:
  OptPageDVSAlarmOutRelate(DVR_USER_HANDLE user, uint32_t reserved);

 private:
  void PrepareControls() override;
  void ShowRecord() override;
  bool StoreShown() override;
  void ShowEntry(int type);
  bool StoreEntry(int type);
  void OnTypeChanged();
  void OnSlotChanged();

  int type_ = 0;
  int slot_ = 0;
};

class OptPageDVSSceneSwitch : public CHostPage {
 public:
  OptPageDVSSceneSwitch(DVR_USER_HANDLE user, uint32_t reserved);
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void ShowRecord() override;
  bool StoreShown() override;
  void ReportFirstReadFailure() override;
  void ShowChannel(int channel);
  bool StoreChannel(int channel);
  bool IntervalAllowed(int channel) const;
  void RangeRefused();
  void ShowAllState();
  void OnChannelChanged();
  void OnAllClicked();
  void OnIntervalLeft();
  void OnCopy();

  // Members the data exchange binds to the controls.
  int m_bSwitch = 0;
  int m_nMode = -1;
  int m_nInterval = 0;
  int m_nChannel = 0;
  int m_bChan[16] = {};
  // The "全部" box: 0 none, 1 all, 2 some of the sixteen channel boxes ticked.
  int allState_ = 0;
  int channel_ = 0;
  bool checking_ = false;
};

class OptPageDVSDevConfig : public CHostPage {
 public:
  OptPageDVSDevConfig(DVR_USER_HANDLE user, uint32_t reserved);

 private:
  void ShowRecord() override;
  bool StoreShown() override;
};

}  // namespace qel::config
