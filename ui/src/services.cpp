// Message boxes and pickers: the Qt dialogs by default, or a service that tests install.
#include "qel/ui/services.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <mutex>

#include "qel/ui/controls.h"
#include "qel/ui/dialog.h"

namespace qel::ui {

namespace {

class QtDialogService : public DialogService {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) override {
    QMessageBox box(owner);
    box.setText(FromUtf8(text));
    box.setWindowTitle(FromUtf8(caption));
    switch (type & 0xF0) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct B {
      QMessageBox::StandardButton qt;
      int id;
      std::string text;
    };
    const StandardButtonTexts t = GetStandardButtonTexts();
    std::vector<B> buttons;
    switch (type & 0x0F) {
      case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK, t.ok}, {QMessageBox::Cancel, IDCANCEL, t.cancel}}; break;
      case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES, t.yes}, {QMessageBox::No, IDNO, t.no},
                   {QMessageBox::Cancel, IDCANCEL, t.cancel}};
        break;
      case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES, t.yes}, {QMessageBox::No, IDNO, t.no}}; break;
      case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY, t.retry}, {QMessageBox::Cancel, IDCANCEL, t.cancel}};
        break;
      default: buttons = {{QMessageBox::Ok, IDOK, t.ok}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const B& b : buttons) set |= b.qt;
    box.setStandardButtons(set);
    // MB_DEFBUTTON2 / 3: Enter presses the second or third button.
    const size_t defaultIndex = (type & 0xF00) >> 8;
    if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].qt);
    // Qt's own button texts are English without its translations; the kit's follow the language in force.
    for (const B& b : buttons) {
      if (QAbstractButton* button = box.button(b.qt)) button->setText(FromUtf8(b.text));
    }
    box.setFont(DialogFont());
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const B& b : buttons) {
      if (b.qt == pressed) return b.id;
    }
    return (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
  }
  bool OpenFile(QWidget* owner, const std::string& title, const std::string& filter, std::string* path) override {
    const QString p = QFileDialog::getOpenFileName(owner, FromUtf8(title), FromUtf8(*path), FromUtf8(filter));
    if (p.isEmpty()) return false;
    *path = ToUtf8(p);
    return true;
  }
  bool SaveFile(QWidget* owner, const std::string& title, const std::string& filter, std::string* path) override {
    const QString p = QFileDialog::getSaveFileName(owner, FromUtf8(title), FromUtf8(*path), FromUtf8(filter));
    if (p.isEmpty()) return false;
    *path = ToUtf8(p);
    return true;
  }
  bool BrowseFolder(QWidget* owner, const std::string& title, std::string* path) override {
    const QString p = QFileDialog::getExistingDirectory(owner, FromUtf8(title), FromUtf8(*path));
    if (p.isEmpty()) return false;
    *path = ToUtf8(p);
    return true;
  }
};

DialogService* g_service = nullptr;
std::mutex g_nameMutex;
std::string g_appName;
StandardButtonTexts g_buttonTexts;

}  // namespace

void SetDialogService(DialogService* service) { g_service = service; }

DialogService& GetDialogService() {
  static QtDialogService qt;
  return g_service ? *g_service : qt;
}

namespace {

// The dynamic property that holds a window's own application name.
constexpr char kAppNameProperty[] = "qelAppName";

// The name of the nearest window, from the owner outwards, that has one of
// its own; the application's name when none has.
std::string AppNameOf(const QWidget* owner) {
  for (const QWidget* w = owner; w != nullptr; w = w->parentWidget()) {
    const QVariant name = w->property(kAppNameProperty);
    if (name.isValid()) return ToUtf8(name.toString());
  }
  return AppName();
}

}  // namespace

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) {
  if (!EnsureApplication()) return IDCANCEL;
  return GetDialogService().MessageBox(owner, text, caption.empty() ? AppNameOf(owner) : caption, type);
}

void SetAppName(QWidget* window, const std::string& name) {
  if (window == nullptr) return;
  window->setProperty(kAppNameProperty, name.empty() ? QVariant() : QVariant(FromUtf8(name)));
}

void SetStandardButtonTexts(const StandardButtonTexts& texts) {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  g_buttonTexts = texts;
}

StandardButtonTexts GetStandardButtonTexts() {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  return g_buttonTexts;
}

void SetAppName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  g_appName = name;
}

std::string AppName() {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  return g_appName;
}

RecordingDialogService::RecordingDialogService() { SetDialogService(this); }
RecordingDialogService::~RecordingDialogService() {
  if (g_service == this) SetDialogService(nullptr);
}

int RecordingDialogService::MessageBox(QWidget*, const std::string& text, const std::string& caption, UINT type) {
  int result;
  if (!answers.empty()) {
    result = answers.front();
    answers.pop_front();
  } else {
    const UINT buttons = type & 0x0F;
    result = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : buttons == MB_RETRYCANCEL ? IDRETRY : IDOK;
  }
  boxes.push_back({text, caption, type, result});
  return result;
}

bool RecordingDialogService::Pick(const char* kind, const std::string& title, const std::string& filter,
                                  std::string* path) {
  pickers.push_back({kind, title, filter});
  if (paths.empty()) return false;
  std::optional<std::string> p = paths.front();
  paths.pop_front();
  if (!p) return false;
  *path = *p;
  return true;
}

bool RecordingDialogService::OpenFile(QWidget*, const std::string& title, const std::string& filter,
                                      std::string* path) {
  return Pick("open", title, filter, path);
}
bool RecordingDialogService::SaveFile(QWidget*, const std::string& title, const std::string& filter,
                                      std::string* path) {
  return Pick("save", title, filter, path);
}
bool RecordingDialogService::BrowseFolder(QWidget*, const std::string& title, std::string* path) {
  return Pick("folder", title, "", path);
}

}  // namespace qel::ui
