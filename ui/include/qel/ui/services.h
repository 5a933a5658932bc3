// Message boxes and file and folder pickers go through one replaceable
// service, so that tests answer them without blocking and read back every box.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "qel/ui/constants.h"

class QWidget;

namespace qel::ui {

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Returns IDOK, IDCANCEL, IDYES, IDNO, ...
  virtual int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) = 0;
  // filter: "Record files (*.qel *.dat)" style; false when the user cancels.
  // *path on entry: the folder or file to start at; empty starts in the
  // folder used last.
  virtual bool OpenFile(QWidget* owner, const std::string& title, const std::string& filter, std::string* path) = 0;
  // defaultExt ("bmp", or empty) is added to a chosen name without a '.'
  // before the picker asks whether an existing file may be replaced, so the
  // question covers the name that will be written; *path gets that name.
  virtual bool SaveFile(QWidget* owner, const std::string& title, const std::string& filter,
                        const std::string& defaultExt, std::string* path) = 0;
  virtual bool BrowseFolder(QWidget* owner, const std::string& title, std::string* path) = 0;
};

// A filter in the classic form, pairs of description and patterns separated by
// '|' and ended by "||" ("BMP Files (*.bmp)|*.bmp|All Files (*.*)|*.*||"), in
// the form the service takes ("BMP Files (*.bmp);;All Files (*)"): patterns
// separated by ';' become one list, "*.*" matches every name, and the
// description's own parenthesised patterns give way to the real ones.
std::string ConvertClassicFilter(const std::string& classic);
// The save picker as the classic file dialog is used: a classic filter and a
// default extension ("bmp") that is added to a chosen name without one. The
// service asks before an existing file is replaced, the default extension
// included. False when cancelled.
bool SaveFileDialog(QWidget* owner, const std::string& defaultExt, const std::string& classicFilter,
                    std::string* path, const std::string& title = "");
// The open picker with a classic filter.
bool OpenFileDialog(QWidget* owner, const std::string& classicFilter, std::string* path,
                    const std::string& title = "");

// Installs a service (nullptr: the Qt dialogs). The caller keeps it alive.
void SetDialogService(DialogService* service);
DialogService& GetDialogService();

// A message box; an empty caption shows the application name.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption = "", UINT type = MB_OK);
// The application name shown by boxes without a caption of their own.
// The texts of the standard buttons (message boxes, a sheet's OK and Cancel)
// in the language in force; the kit's Chinese texts until they are set.
struct StandardButtonTexts {
  std::string ok = "确定";
  std::string cancel = "取消";
  std::string yes = "是";
  std::string no = "否";
  std::string retry = "重试";
};
void SetStandardButtonTexts(const StandardButtonTexts& texts);
StandardButtonTexts GetStandardButtonTexts();

void SetAppName(const std::string& name);
std::string AppName();
// A name of the window's own for the boxes without a caption whose owner is
// the window or sits in it, in place of the application's: a library's
// dialogs carry the library's name without renaming the program. An empty
// name removes it. UI thread only.
void SetAppName(QWidget* window, const std::string& name);

// A service for tests: records every box and picker and answers from queues
// (a box with nothing queued answers its first button: IDOK or IDYES, or
// IDRETRY; a picker with nothing queued is cancelled). A save picker adds its
// default extension to a queued name without a '.', as the Qt picker does.
class RecordingDialogService : public DialogService {
 public:
  struct Box {
    std::string text;
    std::string caption;
    UINT type = 0;
    int result = 0;
  };
  struct Picker {
    std::string kind;  // "open", "save", "folder"
    std::string title;
    std::string filter;
    std::string defaultExt;  // of a save picker
  };
  RecordingDialogService();  // installs itself
  ~RecordingDialogService() override;  // restores the Qt dialogs

  std::vector<Box> boxes;
  std::vector<Picker> pickers;
  std::deque<int> answers;
  std::deque<std::optional<std::string>> paths;

  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) override;
  bool OpenFile(QWidget* owner, const std::string& title, const std::string& filter, std::string* path) override;
  bool SaveFile(QWidget* owner, const std::string& title, const std::string& filter, const std::string& defaultExt,
                std::string* path) override;
  bool BrowseFolder(QWidget* owner, const std::string& title, std::string* path) override;

 private:
  bool Pick(const char* kind, const std::string& title, const std::string& filter, std::string* path,
            const std::string& defaultExt = "");
};

}  // namespace qel::ui
