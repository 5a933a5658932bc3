// The simple controls: statics, group frames, buttons, check boxes and radios,
// edits, up-downs, combo boxes and list boxes.
#include "qel/ui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "qel/text.h"
#include "qel/ui/dialog.h"
#include "qel/ui/window_host.h"

namespace qel::ui {

// ToUtf8 and FromUtf8 convert between QString and the UTF-8 std::string the controls' interface
// uses. FromUtf8 passes the byte count, so it does not stop at a zero byte.
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Counts the bytes the text would take in GBK, the unit Edit's limit is measured in. When the
// whole string converts, its size is the answer. Otherwise each code point is counted on its own:
// ASCII as 1, others as their own converted size, or 2 when even the single character cannot be
// converted. One unconvertible character therefore does not leave the whole length unknown.
int GbkLength(const std::string& utf8) {
  if (auto gbk = Utf8ToGbk(utf8)) return static_cast<int>(gbk->size());
  int n = 0;
  for (char32_t c : FromUtf8(utf8).toStdU32String()) {
    if (c < 0x80) {
      ++n;
    } else {
      const std::string one = ToUtf8(QString::fromStdU32String(std::u32string(1, c)));
      auto g = Utf8ToGbk(one);
      n += g ? static_cast<int>(g->size()) : 2;
    }
  }
  return n;
}

// ---- Control ----------------------------------------------------------------------

Control::Control(Dialog* owner, int id, QWidget* widget) : owner_(owner), id_(id), widget_(widget) {}
Control::~Control() = default;

// The handle comes from the window registry, which gives the same widget the same handle on every
// call, so repeated calls return one handle.
HWND Control::GetSafeHwnd() { return RegisterWidget(widget_); }
// Reads the widget's "text" property. A widget without such a property yields an empty string.
// Edit, ComboBox and IpAddress override this with their own text.
std::string Control::GetWindowText() const { return ToUtf8(widget_->property("text").toString()); }
void Control::SetWindowText(const std::string& text) { widget_->setProperty("text", FromUtf8(text)); }
void Control::EnableWindow(bool enable) { widget_->setEnabled(enable); }
bool Control::IsWindowEnabled() const { return widget_->isEnabled(); }
void Control::ShowWindow(bool show) { widget_->setVisible(show); }
// Uses isHidden rather than isVisible, so a control that was not hidden itself reads as visible
// even while its dialog is not yet shown.
bool Control::IsWindowVisible() const { return !widget_->isHidden(); }
void Control::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
// RECT right and bottom are exclusive: {10, 20, 110, 70} gives a widget at 10,20 of 100 by 50, and
// GetWindowRect turns that geometry back into the same RECT.
void Control::MoveWindow(const RECT& r) { widget_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top); }
RECT Control::GetWindowRect() const {
  const QRect g = widget_->geometry();
  return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

// Every notification is stamped with this control's id here, so callers fill only the code and
// details before the dialog dispatches it.
void Control::Notify(Notification n) const {
  n.id = id_;
  owner_->Dispatch(n);
}
// Notifications that concern no item carry item -1.
void Control::Notify(int code, bool byUser) const { NotifyItem(code, -1, byUser); }
void Control::NotifyItem(int code, int item, bool byUser) const {
  Notification n;
  n.code = code;
  n.item = item;
  n.byUser = byUser;
  Notify(n);
}

// ---- Static -----------------------------------------------------------------------

namespace {

// A label that can paint a solid colour in place of its text and can report left clicks; onClick
// is set only for statics with kNotify.
class StaticWidget : public QLabel {
 public:
  StaticWidget(const QString& text, QWidget* parent) : QLabel(text, parent) {}
  std::optional<QColor> fill;
  std::function<void(bool dbl)> onClick;

 protected:
  void paintEvent(QPaintEvent* e) override {
    // Once a fill colour is set, the whole label is that colour and its text is no longer drawn.
    if (!fill) return QLabel::paintEvent(e);
    QPainter p(this);
    p.fillRect(rect(), *fill);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Only the left button counts; the base handler still runs so the label keeps its own mouse
    // handling.
    if (onClick && e->button() == Qt::LeftButton) onClick(false);
    QLabel::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (onClick && e->button() == Qt::LeftButton) onClick(true);
    QLabel::mouseDoubleClickEvent(e);
  }
};

// COLORREF keeps red in the low byte, then green, then blue: 0x00FF8000 gives red 0x00, green
// 0x80, blue 0xFF.
QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

// Text wraps and sits at the top. The horizontal alignment checks kCenter first, then kRight, else
// left, so a style carrying both flags centres.
Static::Static(Dialog* owner, int id, const std::string& text, uint32_t style)
    : Control(owner, id, new StaticWidget(FromUtf8(text), owner->window())) {
  auto* w = static_cast<StaticWidget*>(widget());
  w->setWordWrap(true);
  Qt::Alignment a = Qt::AlignTop;
  a |= (style & kCenter) ? Qt::AlignHCenter : (style & kRight) ? Qt::AlignRight : Qt::AlignLeft;
  w->setAlignment(a);
  if (style & kBorder) w->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // A double click first delivers an ordinary press, so a static with kNotify reports STN_CLICKED
  // and then STN_DBLCLK.
  if (style & kNotify) {
    w->onClick = [this](bool dbl) { Notify(dbl ? STN_DBLCLK : STN_CLICKED, true); };
  }
}

// The colour replaces the label's text painting until the control is destroyed, and the repaint
// shows it at once.
void Static::SetFillColour(COLORREF colour) {
  static_cast<StaticWidget*>(widget())->fill = FromColorRef(colour);
  widget()->update();
}

// The label draws its text with the palette's WindowText role, so changing that role recolours the
// text.
void Static::SetTextColour(COLORREF colour) {
  QPalette palette = widget()->palette();
  palette.setColor(QPalette::WindowText, FromColorRef(colour));
  widget()->setPalette(palette);
  widget()->update();
}

// ---- GroupBox ---------------------------------------------------------------------

GroupBox::GroupBox(Dialog* owner, int id, const std::string& text, uint32_t)
    : Control(owner, id, new QGroupBox(FromUtf8(text), owner->window())) {
  // A frame drawn behind its sibling controls; it takes no clicks and owns nothing.
  widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// ---- Button -----------------------------------------------------------------------

Button::Button(Dialog* owner, int id, const std::string& text, uint32_t style)
    : Control(owner, id, new QPushButton(FromUtf8(text), owner->window())), default_((style & kDefault) != 0) {
  // Auto-default is turned off, so only a button created with kDefault is the dialog's default,
  // not whichever button has the focus.
  auto* b = static_cast<QPushButton*>(widget());
  b->setAutoDefault(false);
  b->setDefault(default_);
  // clicked fires for mouse, keyboard and Click() alike, and each is reported as BN_CLICKED by the
  // user.
  QObject::connect(b, &QPushButton::clicked, [this] { Notify(BN_CLICKED, true); });
}

// Goes through the widget's click, so BN_CLICKED is sent exactly as for a real click.
void Button::Click() { static_cast<QAbstractButton*>(widget())->click(); }

// ---- CheckBox and radio -----------------------------------------------------------

namespace {

// The widget asks its control for the next state instead of cycling itself.
template <class Base>
class CheckWidget : public Base {
 public:
  CheckWidget(const QString& text, QWidget* parent) : Base(text, parent) {}
  std::function<void()> next;

 protected:
  // Qt calls this on every click before clicked. The control's hook decides and sets the new
  // state, so the widget never cycles on its own, and radios and three-state boxes follow the
  // kit's rules.
  void nextCheckState() override {
    if (next) next();
  }
};

// kPushLike wins over both the radio flag and the three-state style: such a control is a checkable
// push button.
QAbstractButton* MakeCheckWidget(const std::string& text, uint32_t style, bool radio, QWidget* parent) {
  if (style & kPushLike) {
    auto* b = new CheckWidget<QPushButton>(FromUtf8(text), parent);
    b->setCheckable(true);
    b->setAutoDefault(false);
    return b;
  }
  if (radio) {
    auto* r = new CheckWidget<QRadioButton>(FromUtf8(text), parent);
    r->setAutoExclusive(false);  // the group is kept by the kit, by creation order
    return r;
  }
  auto* c = new CheckWidget<QCheckBox>(FromUtf8(text), parent);
  // Only a plain check box is made tristate; kThreeState on a radio is ignored here and by
  // threeState_.
  c->setTristate((style & kThreeState) != 0);
  return c;
}

// Sets the next-state hook only when the widget was built on base W, and reports whether it was.
template <class W>
bool SetNext(QAbstractButton* b, std::function<void()> f) {
  if (auto* w = dynamic_cast<CheckWidget<W>*>(b)) {
    w->next = std::move(f);
    return true;
  }
  return false;
}

}  // namespace

CheckBox::CheckBox(Dialog* owner, int id, const std::string& text, uint32_t style, bool radio)
    : Control(owner, id, MakeCheckWidget(text, style, radio, owner->window())),
      radio_(radio),
      threeState_(!radio && (style & kThreeState) != 0),
      startsGroup_((style & kGroup) != 0) {
  auto* b = static_cast<QAbstractButton*>(widget());
  auto next = [this] { UserClickState(); };
  // The widget has exactly one of the three bases. The || chain stops at the base that matches, so
  // the hook is set once.
  SetNext<QPushButton>(b, next) || SetNext<QRadioButton>(b, next) || SetNext<QCheckBox>(b, next);
  QObject::connect(b, &QAbstractButton::clicked, [this] { Notify(BN_CLICKED, true); });
  // Puts the starting state_ onto the widget, which otherwise begins in Qt's own default state.
  Show();
}

int CheckBox::GetCheck() const { return state_; }

void CheckBox::SetCheck(int state) {
  // Out-of-range states become 0, and 2 on a two-state box becomes 1. So SetCheck(2) on a plain
  // box checks it, and SetCheck(5) clears it. No notification is sent.
  state_ = (state == 2 && !threeState_) ? 1 : (state < 0 || state > 2 ? 0 : state);
  Show();
}

void CheckBox::Show() {
  auto* b = static_cast<QAbstractButton*>(widget());
  // Only a QCheckBox can show the third state. Push-like and radio widgets show checked for any
  // non-zero state.
  if (auto* c = dynamic_cast<QCheckBox*>(b)) {
    c->setCheckState(state_ == 0 ? Qt::Unchecked : state_ == 1 ? Qt::Checked : Qt::PartiallyChecked);
  } else {
    b->setChecked(state_ != 0);
  }
}

// A user's click: two-state boxes toggle; three-state boxes go unchecked,
// checked, indeterminate; a radio becomes checked and clears its group.
void CheckBox::UserClickState() {
  if (radio_) {
    // For a radio, the dialog's CheckRadioInGroup does the checking and clearing across the group;
    // Show then puts this control's state_ on the widget.
    owner()->CheckRadioInGroup(this);
  } else if (threeState_) {
    // Three-state cycle: 0 to 1, 1 to 2, 2 back to 0.
    state_ = (state_ + 1) % 3;
  } else {
    state_ = state_ ? 0 : 1;
  }
  Show();
}

// Simulates a user click through the widget, so nextCheckState and BN_CLICKED run as for a real
// click. SetCheck, by contrast, sends nothing.
void CheckBox::UserClick() { static_cast<QAbstractButton*>(widget())->click(); }

// ---- Edit -------------------------------------------------------------------------

class EditWidget : public QLineEdit {
 public:
  EditWidget(const QString& text, QWidget* parent, Edit* edit) : QLineEdit(text, parent), edit_(edit) {}

 protected:
  // The base handler runs first, so the widget already has or has lost the focus when EN_SETFOCUS
  // or EN_KILLFOCUS reaches the dialog.
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    edit_->UserFocusIn();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    edit_->UserFocusOut();
  }

 private:
  Edit* edit_;
};

// shown_ starts as the creation text and serves as the before text for the first user edit.
Edit::Edit(Dialog* owner, int id, const std::string& text, uint32_t style)
    : Control(owner, id, new EditWidget(FromUtf8(text), owner->window(), this)), style_(style), shown_(text) {
  auto* e = static_cast<QLineEdit*>(widget());
  // Password and read-only come only from the style here; SetReadOnly can change read-only later.
  if (style & kPassword) e->setEchoMode(QLineEdit::Password);
  if (style & kReadOnly) e->setReadOnly(true);
  // textEdited comes from the user only; the text before the edit is what was shown.
  QObject::connect(e, &QLineEdit::textEdited, [this](const QString& now) { OnUserEdited(shown_, ToUtf8(now)); });
}

std::string Edit::GetWindowText() const { return ToUtf8(static_cast<QLineEdit*>(widget())->text()); }

// The text is set quietly and shown_ updated before EN_CHANGE, so the next user edit is compared
// with this text. EN_CHANGE goes out as by code even when the text did not change. Neither the
// digit filter nor the limit applies to text set this way.
void Edit::SetWindowText(const std::string& text) {
  {
    Quiet q(this);
    static_cast<QLineEdit*>(widget())->setText(FromUtf8(text));
  }
  shown_ = GetWindowText();
  Notify(EN_CHANGE, false);
}

// A negative limit becomes 0, which OnUserEdited treats as no limit. The limit checks later user
// edits only and never cuts the text already there.
void Edit::LimitText(int bytes) { limit_ = bytes < 0 ? 0 : bytes; }
void Edit::SetReadOnly(bool readOnly) { static_cast<QLineEdit*>(widget())->setReadOnly(readOnly); }
bool Edit::IsReadOnly() const { return static_cast<QLineEdit*>(widget())->isReadOnly(); }
bool Edit::IsPassword() const { return static_cast<QLineEdit*>(widget())->echoMode() == QLineEdit::Password; }

// Positions are in QString units, and start < 0 removes the selection. An end < 0 or past the text
// means the end. With 5 characters, SetSel(2, -1) selects 2 to 5, and SetSel(7, 9) leaves a caret
// at 5.
void Edit::SetSel(int start, int end) {
  auto* e = static_cast<QLineEdit*>(widget());
  const int len = static_cast<int>(e->text().size());
  if (start < 0) {
    e->deselect();
    return;
  }
  if (end < 0 || end > len) end = len;
  if (start > len) start = len;
  e->setSelection(start, end - start);
}

// With no selection both ends are the caret position, so an empty selection reads as start == end
// at the caret.
void Edit::GetSel(int* start, int* end) const {
  auto* e = static_cast<QLineEdit*>(widget());
  if (e->hasSelectedText()) {
    *start = static_cast<int>(e->selectionStart());
    *end = *start + static_cast<int>(e->selectedText().size());
  } else {
    *start = *end = static_cast<int>(e->cursorPosition());
  }
}

// Replaces the selection, or inserts at the caret, from code. No digit filter or limit applies,
// and EN_CHANGE goes out as by code.
void Edit::ReplaceSel(const std::string& text) {
  auto* e = static_cast<QLineEdit*>(widget());
  {
    Quiet q(this);
    e->insert(FromUtf8(text));
  }
  shown_ = GetWindowText();
  Notify(EN_CHANGE, false);
}

// Keeps of a user edit only what the styles allow: the characters the user
// inserted are filtered (digits only) and cut to what fits the GBK byte limit;
// deletions always pass. EN_CHANGE follows when the text changed.
void Edit::OnUserEdited(const std::string& beforeUtf8, const std::string& afterUtf8) {
  // Works in code points and finds what the user inserted by stripping the prefix and suffix the
  // before and after texts share.
  const std::u32string b = FromUtf8(beforeUtf8).toStdU32String();
  const std::u32string a = FromUtf8(afterUtf8).toStdU32String();
  size_t p = 0;
  while (p < b.size() && p < a.size() && b[p] == a[p]) ++p;
  // The suffix is bounded by what the prefix left, so the two never overlap. Before "abc" and
  // after "aXbc" give prefix "a", suffix "bc" and inserted "X". A pure deletion gives an empty
  // inserted part, which always passes.
  size_t s = 0;
  while (s < b.size() - p && s < a.size() - p && b[b.size() - 1 - s] == a[a.size() - 1 - s]) ++s;
  const std::u32string head = b.substr(0, p);
  const std::u32string tail = b.substr(b.size() - s);
  std::u32string inserted = a.substr(p, a.size() - p - s);
  // With kDigits, an inserted "a1b2" keeps "12". In the "aXbc" example the "X" is dropped, and the
  // result equals the before text.
  if (style_ & kDigits) std::erase_if(inserted, [](char32_t c) { return c < U'0' || c > U'9'; });
  // The room is counted on the text kept around the edit, and inserted characters are kept from
  // the front until one does not fit. With limit 4 and kept text "abc" (3 bytes), an inserted "XY"
  // leaves room 1 and keeps only "X".
  if (limit_ > 0) {
    int room = limit_ - GbkLength(ToUtf8(QString::fromStdU32String(head + tail)));
    size_t keep = 0;
    while (keep < inserted.size()) {
      const int w = GbkLength(ToUtf8(QString::fromStdU32String(inserted.substr(keep, 1))));
      if (w > room) break;
      room -= w;
      ++keep;
    }
    inserted.resize(keep);
  }
  const std::u32string result = head + inserted + tail;
  auto* e = static_cast<QLineEdit*>(widget());
  // When filtering changed what the user typed, the widget is reset quietly. The caret goes after
  // the kept insertion, counted in QString units, where one code point may take two.
  if (result != a) {
    Quiet q(this);
    const QString r = QString::fromStdU32String(result);
    e->setText(r);
    e->setCursorPosition(static_cast<int>(QString::fromStdU32String(head + inserted).size()));
  }
  shown_ = GetWindowText();
  // EN_CHANGE is judged against the before text, so an edit filtered away entirely sends nothing.
  if (result != b) Notify(EN_CHANGE, true);
}

// Simulates typing at the caret. It is ignored when the edit is read-only or disabled; otherwise
// the text is inserted quietly and filtered exactly as a real edit, with shown_ as the before
// text.
void Edit::UserType(const std::string& text) {
  auto* e = static_cast<QLineEdit*>(widget());
  if (e->isReadOnly() || !e->isEnabled()) return;
  const std::string before = shown_;
  {
    Quiet q(this);
    e->insert(FromUtf8(text));
  }
  OnUserEdited(before, GetWindowText());
}

void Edit::UserFocusIn() { Notify(EN_SETFOCUS, true); }
void Edit::UserFocusOut() { Notify(EN_KILLFOCUS, true); }

// ---- UpDown -----------------------------------------------------------------------

namespace {

// Builds a column of two arrow buttons stretched to fill the control, up first; the constructor
// finds them again by findChildren.
QWidget* MakeUpDownWidget(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* up = new QToolButton(w);
  auto* down = new QToolButton(w);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up, down}) {
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    l->addWidget(b);
  }
  return w;
}

}  // namespace

UpDown::UpDown(Dialog* owner, int id, uint32_t, Edit* buddy)
    : Control(owner, id, MakeUpDownWidget(owner->window())), buddy_(buddy) {
  const auto buttons = widget()->findChildren<QToolButton*>();
  // The buttons are found in the order they were created, so the first steps up and the second
  // steps down.
  QObject::connect(buttons[0], &QToolButton::clicked, [this] { UserStep(1); });
  QObject::connect(buttons[1], &QToolButton::clicked, [this] { UserStep(-1); });
}

// The range is stored as given, so low may be above high; GetPos and SetPos clamp to it either way
// round.
void UpDown::SetRange(int lo, int hi) {
  lo_ = lo;
  hi_ = hi;
}
void UpDown::GetRange(int* lo, int* hi) const {
  *lo = lo_;
  *hi = hi_;
}

// The position lives in the buddy's text. With range 0 to 10, buddy text "7" gives 7 and "42"
// gives 10. Non-numeric text, or no buddy at all, gives the lower end, 0.
int UpDown::GetPos() const {
  const int a = std::min(lo_, hi_), b = std::max(lo_, hi_);
  if (!buddy_) return a;
  bool ok = false;
  const int v = FromUtf8(buddy_->GetWindowText()).toInt(&ok);
  return std::clamp(ok ? v : a, a, b);
}

// Without a buddy the position is kept nowhere, so the call does nothing. With one, the clamped
// value is written through SetWindowText, which sends the buddy's EN_CHANGE.
void UpDown::SetPos(int pos) {
  const int a = std::min(lo_, hi_), b = std::max(lo_, hi_);
  if (buddy_) buddy_->SetWindowText(std::to_string(std::clamp(pos, a, b)));
}

// A disabled control ignores steps. UDN_DELTAPOS goes out before the move, carrying the old
// position and the step; the buddy is updated after. With range 10 to 0, the up arrow (delta 1)
// moves 5 to 4.
void UpDown::UserStep(int delta) {
  if (!widget()->isEnabled()) return;
  Notification n;
  n.code = UDN_DELTAPOS;
  n.delta = delta;
  n.item = GetPos();
  n.byUser = true;
  Notify(n);
  // A range given high to low turns the arrows round, as the classic control does.
  SetPos(GetPos() + (hi_ >= lo_ ? delta : -delta));
}

// ---- ComboBox ---------------------------------------------------------------------

ComboBox::ComboBox(Dialog* owner, int id, uint32_t style, const std::vector<std::string>& items)
    : Control(owner, id, new QComboBox(owner->window())) {
  auto* c = static_cast<QComboBox*>(widget());
  // kDropDown makes the box editable; NoInsert keeps Enter from adding the typed text as an item.
  c->setEditable((style & kDropDown) != 0);
  c->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& s : items) AddString(s);
  // activated fires only for user choices, so SetCurSel and the item edits never send
  // CBN_SELCHANGE.
  QObject::connect(c, &QComboBox::activated, [this](int index) {
    NotifyItem(CBN_SELCHANGE, index, true);
  });
  if (c->isEditable()) {
    // textEdited fires only for typing, so SetWindowText sends no CBN_EDITCHANGE.
    QObject::connect(c->lineEdit(), &QLineEdit::textEdited, [this] { Notify(CBN_EDITCHANGE, true); });
  }
}

// An editable box returns what is typed; a list-only box returns the selected item's text, or
// empty with none.
std::string ComboBox::GetWindowText() const {
  auto* c = static_cast<QComboBox*>(widget());
  if (c->isEditable()) return ToUtf8(c->currentText());
  return c->currentIndex() < 0 ? std::string() : ToUtf8(c->itemText(c->currentIndex()));
}

void ComboBox::SetWindowText(const std::string& text) {
  auto* c = static_cast<QComboBox*>(widget());
  // A list-only box has no text of its own, so the call is ignored there.
  if (c->isEditable()) c->setEditText(FromUtf8(text));
}

int ComboBox::InsertString(int index, const std::string& text) {
  auto* c = static_cast<QComboBox*>(widget());
  Quiet q(this);
  const int before = c->currentIndex();
  const QString edit = c->isEditable() ? c->currentText() : QString();
  // An out-of-range index, -1 included, appends; the index actually used is returned.
  if (index < 0 || index > c->count()) index = c->count();
  c->insertItem(index, FromUtf8(text));
  // Qt selects the first item put into an empty box; the classic box keeps none.
  if (before < 0) {
    c->setCurrentIndex(-1);
    if (c->isEditable()) c->setEditText(edit);
  }
  return index;
}

int ComboBox::AddString(const std::string& text) { return InsertString(-1, text); }

// Returns the number of items left, or -1 for a bad index.
int ComboBox::DeleteString(int index) {
  auto* c = static_cast<QComboBox*>(widget());
  if (index < 0 || index >= c->count()) return -1;
  Quiet q(this);
  const bool wasSelected = c->currentIndex() == index;
  c->removeItem(index);
  // Qt moves the selection to a neighbour; the classic box drops it.
  if (wasSelected) c->setCurrentIndex(-1);
  return c->count();
}

void ComboBox::ResetContent() {
  Quiet q(this);
  static_cast<QComboBox*>(widget())->clear();
}

int ComboBox::GetCount() const { return static_cast<QComboBox*>(widget())->count(); }
int ComboBox::GetCurSel() const { return static_cast<QComboBox*>(widget())->currentIndex(); }

// Out-of-range indices, -1 included, clear the selection and return -1. No CBN_SELCHANGE is sent
// either way.
int ComboBox::SetCurSel(int index) {
  auto* c = static_cast<QComboBox*>(widget());
  Quiet q(this);
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return -1;
  }
  c->setCurrentIndex(index);
  return index;
}

std::string ComboBox::GetLBText(int index) const {
  auto* c = static_cast<QComboBox*>(widget());
  return index < 0 || index >= c->count() ? std::string() : ToUtf8(c->itemText(index));
}

// The data is kept as the item's qulonglong user data. GetItemData returns 0 for a bad index or an
// item with none set.
bool ComboBox::SetItemData(int index, uintptr_t data) {
  auto* c = static_cast<QComboBox*>(widget());
  if (index < 0 || index >= c->count()) return false;
  c->setItemData(index, QVariant::fromValue<qulonglong>(data));
  return true;
}

uintptr_t ComboBox::GetItemData(int index) const {
  auto* c = static_cast<QComboBox*>(widget());
  if (index < 0 || index >= c->count()) return 0;
  return static_cast<uintptr_t>(c->itemData(index).toULongLong());
}

// Looks for a case-insensitive exact match after start, wrapping round. With 3 items and start 1,
// it tries 2, 0, then 1. With an empty box the loop never runs, and the result is -1.
int ComboBox::FindStringExact(int start, const std::string& text) const {
  auto* c = static_cast<QComboBox*>(widget());
  const QString t = FromUtf8(text);
  const int n = c->count();
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k) % n;  // searches after start, wrapping round (start -1: from 0)
    if (c->itemText(i).compare(t, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// Selects quietly, then notifies explicitly. CBN_SELCHANGE is sent exactly once, even when the
// item was already selected.
void ComboBox::UserSelect(int index) {
  auto* c = static_cast<QComboBox*>(widget());
  if (!c->isEnabled() || index < 0 || index >= c->count()) return;
  {
    Quiet q(this);
    c->setCurrentIndex(index);
  }
  NotifyItem(CBN_SELCHANGE, index, true);
}

// ---- ListBox ----------------------------------------------------------------------

ListBox::ListBox(Dialog* owner, int id, uint32_t) : Control(owner, id, new QListWidget(owner->window())) {
  auto* l = static_cast<QListWidget*>(widget());
  // currentRowChanged fires for changes by code too, so it is skipped while quiet; SetCurSel and
  // the item edits run quiet.
  QObject::connect(l, &QListWidget::currentRowChanged, [this](int row) {
    if (quiet()) return;
    NotifyItem(LBN_SELCHANGE, row, true);
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, [this, l](QListWidgetItem* it) {
    NotifyItem(LBN_DBLCLK, l->row(it), true);
  });
}

int ListBox::InsertString(int index, const std::string& text) {
  auto* l = static_cast<QListWidget*>(widget());
  Quiet q(this);
  // An out-of-range index appends. Quiet, so any move of the current row that the insert causes is
  // not reported.
  if (index < 0 || index > l->count()) index = l->count();
  l->insertItem(index, FromUtf8(text));
  return index;
}
int ListBox::AddString(const std::string& text) { return InsertString(-1, text); }
int ListBox::DeleteString(int index) {
  auto* l = static_cast<QListWidget*>(widget());
  if (index < 0 || index >= l->count()) return -1;
  Quiet q(this);
  // takeItem removes the item from the list and hands it over; delete frees it.
  delete l->takeItem(index);
  return l->count();
}
void ListBox::ResetContent() {
  Quiet q(this);
  static_cast<QListWidget*>(widget())->clear();
}
int ListBox::GetCount() const { return static_cast<QListWidget*>(widget())->count(); }
int ListBox::GetCurSel() const { return static_cast<QListWidget*>(widget())->currentRow(); }
int ListBox::SetCurSel(int index) {
  auto* l = static_cast<QListWidget*>(widget());
  Quiet q(this);
  if (index < 0 || index >= l->count()) {
    l->setCurrentRow(-1);
    return -1;
  }
  l->setCurrentRow(index);
  // The newly selected row is scrolled into view; nothing is reported.
  l->scrollToItem(l->item(index));
  return index;
}
std::string ListBox::GetText(int index) const {
  auto* l = static_cast<QListWidget*>(widget());
  return index < 0 || index >= l->count() ? std::string() : ToUtf8(l->item(index)->text());
}
bool ListBox::SetItemData(int index, uintptr_t data) {
  auto* l = static_cast<QListWidget*>(widget());
  if (index < 0 || index >= l->count()) return false;
  l->item(index)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
  return true;
}
uintptr_t ListBox::GetItemData(int index) const {
  auto* l = static_cast<QListWidget*>(widget());
  if (index < 0 || index >= l->count()) return 0;
  return static_cast<uintptr_t>(l->item(index)->data(Qt::UserRole).toULongLong());
}
void ListBox::UserSelect(int index) {
  auto* l = static_cast<QListWidget*>(widget());
  if (!l->isEnabled() || index < 0 || index >= l->count()) return;
  // Not quiet, so currentRowChanged reports LBN_SELCHANGE, but only when the row actually moves.
  l->setCurrentRow(index);  // currentRowChanged: LBN_SELCHANGE when it moved
}
void ListBox::UserDoubleClick(int index) {
  auto* l = static_cast<QListWidget*>(widget());
  if (!l->isEnabled() || index < 0 || index >= l->count()) return;
  UserSelect(index);
  // The row is selected first, then the double-click signal is emitted by hand. The dialog gets
  // LBN_SELCHANGE, if the row moved, and then LBN_DBLCLK.
  emit l->itemDoubleClicked(l->item(index));
}

}  // namespace qel::ui
