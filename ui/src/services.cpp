// Message boxes and pickers: the Qt dialogs by default, or a service that tests install.
#include "qel/ui/services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QSpacerItem>
#include <QTranslator>
#include <QUrl>
#include <mutex>

#include "qel/debug.h"
#include "qel/ui/controls.h"
#include "qel/ui/dialog.h"

namespace qel::ui {

namespace {

// Qt's own texts (the pickers' labels and titles, the replace question, the
// standard buttons Qt names itself) speak the kit's language, Chinese, the
// language of the kit's own texts: Qt's translations for it, loaded once.
void LoadQtTranslations() {
  static bool loaded = false;
  if (loaded || qApp == nullptr) return;
  loaded = true;
  auto* translator = new QTranslator(qApp);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"), folder)) {
    qApp->installTranslator(translator);
  } else {
    delete translator;
    DebugOutput("QELUi: Qt's Chinese translations (qt_zh_CN.qm) are missing in " + ToUtf8(folder) +
                ": the pickers show Qt's English texts");
  }
}

// The folder in which the last accepted picker chose (UI thread only).
QString g_lastFolder;

// Where a picker starts: the folder or file *path names; a bare name or
// nothing starts in the folder used last, as the classic pickers do. Before
// any pick in this run that is the folder Qt's own file dialogs remember for
// the user between runs, else the working directory.
QString StartAt(const std::string& path) {
  if (path.find('/') != std::string::npos) return FromUtf8(path);
  QString folder = g_lastFolder;
  if (folder.isEmpty()) {
    const QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
    const QString remembered = QUrl(qt.value(QStringLiteral("FileDialog/lastVisited")).toString()).toLocalFile();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) folder = remembered;
  }
  if (folder.isEmpty()) folder = QDir::currentPath();
  return path.empty() ? folder : QDir(folder).filePath(FromUtf8(path));
}

// Qt's file dialog, never the desktop's: its replace question covers the name
// with the default extension, and it speaks the kit's language.
bool RunFileDialog(QWidget* owner, const std::string& title, const std::string& filter, QFileDialog::AcceptMode mode,
                   QFileDialog::FileMode fileMode, const std::string& defaultExt, std::string* path) {
  LoadQtTranslations();
  QFileDialog dialog(owner, FromUtf8(title), StartAt(*path), FromUtf8(filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(fileMode);
  if (fileMode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!defaultExt.empty()) dialog.setDefaultSuffix(FromUtf8(defaultExt));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString chosen = dialog.selectedFiles().constFirst();
  g_lastFolder = fileMode == QFileDialog::Directory ? chosen : QFileInfo(chosen).absolutePath();
  *path = ToUtf8(chosen);
  return true;
}

// A box at least as wide as its title needs, so that a window manager does
// not shorten the title to "…": room for the text plus the title bar's icon
// and buttons (Qt allows the title 50 pixels, which the buttons outgrow).
void FitTitle(QMessageBox& box) {
  constexpr int kTitleBarExtras = 160;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr || box.windowTitle().isEmpty()) return;
  const int width = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
  // QMessageBox fixes its own size from its layout; a spacer as wide as the title widens it.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

class QtDialogService : public DialogService {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) override {
    LoadQtTranslations();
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
    FitTitle(box);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const B& b : buttons) {
      if (b.qt == pressed) return b.id;
    }
    return (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
  }
  bool OpenFile(QWidget* owner, const std::string& title, const std::string& filter, std::string* path) override {
    return RunFileDialog(owner, title, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, "", path);
  }
  bool SaveFile(QWidget* owner, const std::string& title, const std::string& filter, const std::string& defaultExt,
                std::string* path) override {
    return RunFileDialog(owner, title, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile, defaultExt, path);
  }
  bool BrowseFolder(QWidget* owner, const std::string& title, std::string* path) override {
    return RunFileDialog(owner, title, "", QFileDialog::AcceptOpen, QFileDialog::Directory, "", path);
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
                                  std::string* path, const std::string& defaultExt) {
  pickers.push_back({kind, title, filter, defaultExt});
  if (paths.empty()) return false;
  std::optional<std::string> p = paths.front();
  paths.pop_front();
  if (!p) return false;
  *path = *p;
  const size_t slash = path->rfind('/');
  const std::string name = path->substr(slash == std::string::npos ? 0 : slash + 1);
  if (!defaultExt.empty() && !name.empty() && name.find('.') == std::string::npos) *path += "." + defaultExt;
  return true;
}

bool RecordingDialogService::OpenFile(QWidget*, const std::string& title, const std::string& filter,
                                      std::string* path) {
  return Pick("open", title, filter, path);
}
bool RecordingDialogService::SaveFile(QWidget*, const std::string& title, const std::string& filter,
                                      const std::string& defaultExt, std::string* path) {
  return Pick("save", title, filter, path, defaultExt);
}
bool RecordingDialogService::BrowseFolder(QWidget*, const std::string& title, std::string* path) {
  return Pick("folder", title, "", path);
}

}  // namespace qel::ui
