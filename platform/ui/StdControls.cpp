// Labels, edits, combo boxes, check boxes, buttons, shapes, grid panels,
// timers and the screen.
#include "platform/ui/Controls.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "platform/ui/Forms.h"
#include "platform/ui/QtBridge.h"

namespace {

// Maps the class library's horizontal alignment to Qt's flag; taLeftJustify, and any value not
// listed, falls through to the left edge.
Qt::Alignment Horizontal(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return Qt::AlignRight;
        case taCenter:
            return Qt::AlignHCenter;
        case taLeftJustify:
            break;
    }
    return Qt::AlignLeft;
}

// Same for the vertical layout: tlTop, and any value not listed, gives the top edge.
Qt::Alignment Vertical(TTextLayout layout) {
    switch (layout) {
        case tlCenter:
            return Qt::AlignVCenter;
        case tlBottom:
            return Qt::AlignBottom;
        case tlTop:
            break;
    }
    return Qt::AlignTop;
}

// Walks up the owner chain starting at the component itself, so it is true when the component or
// any of its owners is being destroyed. A timer uses this to skip a tick that arrives during
// teardown.
bool OwnerDestroying(const TComponent* component) {
    for (const TComponent* c = component; c; c = c->Owner()) {
        if (c->Destroying()) return true;
    }
    return false;
}

}  // namespace

// ----------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
    auto* label = static_cast<QLabel*>(Widget());
    // A caption is text, never markup.
    label->setTextFormat(Qt::PlainText);
    // SetBounds sizes an auto-sized label from one line of text, so wrapping would not fit the
    // measured size.
    label->setWordWrap(false);
    // Pushes the starting alignment and layout fields into the new QLabel.
    ApplyText();
    ApplyColor();
}

void TLabel::SetCaption(const QString& caption) {
    FCaption = caption;
    if (auto* label = static_cast<QLabel*>(Widget())) label->setText(caption);
    UpdateAccessibleName();
    // Passes the current bounds back in, so SetBounds can replace the width and height with the
    // new caption's measured size.
    if (AutoSize) SetBounds(Left(), Top(), Width(), Height());
}

// With AutoSize and alNone, the width and height given are ignored. The caption's advance width
// and the font's line height are used instead. An aligned label keeps the size its parent gives
// it.
void TLabel::SetBounds(int left, int top, int width, int height) {
    // An aligned label takes the size its alignment gives it.
    if (AutoSize && Align() == alNone) {
        const QFontMetrics metrics(ToQFont(*Font()));
        width = metrics.horizontalAdvance(FCaption);
        height = metrics.height();
    }
    TControl::SetBounds(left, top, width, height);
}

void TLabel::ApplyFont() {
    TControl::ApplyFont();
    // A new font changes the metrics, so the auto-size is measured again.
    if (AutoSize) SetBounds(Left(), Top(), Width(), Height());
}

void TLabel::SetAlignment(TAlignment a) {
    FAlignment = a;
    ApplyText();
}

void TLabel::SetLayout(TTextLayout l) {
    FLayout = l;
    ApplyText();
}

void TLabel::SetTransparent(bool t) {
    FTransparent = t;
    ApplyColor();
}

void TLabel::ApplyText() {
    if (auto* label = static_cast<QLabel*>(Widget()))
        label->setAlignment(Horizontal(FAlignment) | Vertical(FLayout));
}

// Only a transparent label reports that it leaves its background unfilled.
bool TLabel::FillsBackground() const {
    return !FTransparent;
}

// ------------------------------------------------------------------ TEdit

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new QLineEdit) {
    auto* edit = static_cast<QLineEdit*>(Widget());
    // textEdited comes only from the user; SetText fires OnChange itself.
    QObject::connect(edit, &QLineEdit::textEdited, EventContext(), [this](const QString&) {
        if (!FSetting) FireUserEvent(OnChange);
    });
}

QString TEdit::Text() const {
    auto* edit = static_cast<QLineEdit*>(Widget());
    return edit ? edit->text() : QString();
}

// Equal text returns early, so OnChange fires only on a real change. FSetting is raised around
// setText, so the edit's own handler cannot report the change as the user's.
void TEdit::SetText(const QString& text) {
    auto* edit = static_cast<QLineEdit*>(Widget());
    if (!edit || edit->text() == text) return;
    FSetting = true;
    edit->setText(text);
    // Qt leaves the caret at the end and scrolls there; the class library's
    // edit box shows a text it is given from its start, so a long weight
    // reads as the number it is, not as its last digits.
    edit->setCursorPosition(0);
    FSetting = false;
    FireEvent(OnChange);
}

void TEdit::SetAlignment(TAlignment a) {
    FAlignment = a;
    if (auto* edit = static_cast<QLineEdit*>(Widget()))
        edit->setAlignment(Horizontal(a) | Qt::AlignVCenter);
}

// OnExit fires on a focus loss from tabbing or clicking elsewhere, but not on a loss from window
// deactivation or a popup. The event always goes on to the base handling afterwards.
bool TEdit::HandleWidgetEvent(QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Leaving the window or opening a menu is no exit from the control.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            FireUserEvent(OnExit);
    }
    return TWinControl::HandleWidgetEvent(event);
}

// -------------------------------------------------------------- TComboBox

// The items live in the Qt combo box itself. Qt selects the first item of
// an empty list by itself and another item when the selected one goes; the
// class library does neither, so the selection is put back.
class TComboItems : public TStrings {
public:
    // The combo is not owned. Box reads the combo's widget on every call, so it sees null once the
    // widget is gone.
    explicit TComboItems(TComboBox* combo) : FCombo(combo) {}

    int Count() const override { return Box() ? Box()->count() : 0; }

    QString Strings(int index) const override {
        CheckIndex(index, Count());
        return Box()->itemText(index);
    }

    void Put(int index, const QString& text) override {
        CheckIndex(index, Count());
        Box()->setItemText(index, text);
    }

    int Add(const QString& text) override {
        Insert(Count(), text);
        // The new item was appended, so its index is the count after the insert minus one.
        return Count() - 1;
    }

    // The upper bound is Count()+1 so that inserting at the end is allowed. For example, inserting
    // "A" into an empty list makes Qt select index 0; since nothing was selected before, the
    // selection goes back to -1.
    void Insert(int index, const QString& text) override {
        CheckIndex(index, Count() + 1);
        QComboBox* box = Box();
        const int selected = box->currentIndex();
        box->insertItem(index, text);
        if (selected < 0) box->setCurrentIndex(-1);
    }

    // Only deleting the selected item clears the selection. Deleting another item keeps that item
    // selected, with Qt shifting its index.
    void Delete(int index) override {
        CheckIndex(index, Count());
        QComboBox* box = Box();
        const int selected = box->currentIndex();
        box->removeItem(index);
        if (selected == index) box->setCurrentIndex(-1);
    }

    void Clear() override {
        if (QComboBox* box = Box()) box->clear();
    }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(FCombo->Widget()); }
    TComboBox* FCombo;
};

TComboBox::TComboBox(TComponent* owner)
    : TWinControl(owner, new QComboBox), FItems(std::make_unique<TComboItems>(this)) {
    auto* box = static_cast<QComboBox*>(Widget());
    // activated comes only from the user's choice.
    QObject::connect(box, &QComboBox::activated, EventContext(),
                     [this](int) { FireUserEvent(OnChange); });
    // Applies the starting style, which makes the box editable and connects its editor when that
    // style is csDropDown.
    SetStyle(FStyle);
}

TComboBox::~TComboBox() = default;

TStrings* TComboBox::Items() {
    return FItems.get();
}

int TComboBox::ItemIndex() const {
    auto* box = static_cast<QComboBox*>(Widget());
    return box ? box->currentIndex() : -1;
}

// An index out of range, such as 5 in a three-item list, becomes -1 (no selection). No OnChange
// fires here.
void TComboBox::SetItemIndex(int index) {
    auto* box = static_cast<QComboBox*>(Widget());
    if (!box) return;
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// In list style the text is the selected item's text, or empty when none is selected. In editable
// style it is whatever the line edit holds.
QString TComboBox::Text() const {
    auto* box = static_cast<QComboBox*>(Widget());
    if (!box) return {};
    if (FStyle == csDropDownList) {
        const int index = box->currentIndex();
        return index >= 0 ? box->itemText(index) : QString();
    }
    return box->currentText();
}

// In list style, text matching an item selects that item, and empty text clears the selection. Any
// other text leaves the selection as it was. In editable style the text goes into the editor as it
// is.
void TComboBox::SetText(const QString& text) {
    auto* box = static_cast<QComboBox*>(Widget());
    if (!box || text == Text()) return;
    FSetting = true;
    if (FStyle == csDropDownList) {
        const int index = FItems->IndexOf(text);
        if (index >= 0) {
            box->setCurrentIndex(index);
        } else if (text.isEmpty()) {
            box->setCurrentIndex(-1);
        }
    } else {
        box->setEditText(text);
    }
    FSetting = false;
    FireEvent(OnChange);
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    FStyle = style;
    auto* box = static_cast<QComboBox*>(Widget());
    if (!box) return;
    // Only csDropDown makes the box editable. setEditable is called only on a change. NoInsert
    // keeps Enter from adding the typed text as a new item.
    const bool editable = style == csDropDown;
    if (box->isEditable() != editable) box->setEditable(editable);
    if (editable) {
        box->setInsertPolicy(QComboBox::NoInsert);
        // The line edit exists only once the box is editable, so it is connected after that.
        ConnectEditor();
    }
}

void TComboBox::ConnectEditor() {
    auto* box = static_cast<QComboBox*>(Widget());
    QLineEdit* editor = box ? box->lineEdit() : nullptr;
    if (!editor) return;
    // Earlier connections to this context are dropped first, so repeated SetStyle calls never
    // report one edit twice.
    QObject::disconnect(editor, nullptr, EventContext(), nullptr);
    QObject::connect(editor, &QLineEdit::textEdited, EventContext(), [this](const QString&) {
        if (!FSetting) FireUserEvent(OnChange);
    });
}

// -------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, new QCheckBox) {
    // clicked comes from the user (mouse or space bar), never from
    // setChecked, so a program-made change cannot fire OnClick twice.
    QObject::connect(static_cast<QCheckBox*>(Widget()), &QCheckBox::clicked, EventContext(),
                     [this](bool) { FireUserEvent(OnClick); });
}

QString TCheckBox::Caption() const {
    auto* box = static_cast<QCheckBox*>(Widget());
    return box ? box->text() : QString();
}

void TCheckBox::SetCaption(const QString& caption) {
    if (auto* box = static_cast<QCheckBox*>(Widget())) box->setText(caption);
    UpdateAccessibleName();
}

bool TCheckBox::Checked() const {
    auto* box = static_cast<QCheckBox*>(Widget());
    return box && box->isChecked();
}

// No OnClick fires when the state is unchanged. A program-made change fires exactly once through
// FireEvent, because setChecked does not emit clicked.
void TCheckBox::SetChecked(bool checked) {
    auto* box = static_cast<QCheckBox*>(Widget());
    if (!box || box->isChecked() == checked) return;
    box->setChecked(checked);
    FireEvent(OnClick);
}

// ---------------------------------------------------------------- TButton

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton) {
    auto* button = static_cast<QPushButton*>(Widget());
    // Auto-default is off so that focus alone never makes the button a dialog's default. Enter is
    // handled in HandleWidgetEvent instead.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, EventContext(),
                     [this](bool) { FireUserEvent(OnClick); });
}

QString TButton::Caption() const {
    auto* button = static_cast<QPushButton*>(Widget());
    return button ? button->text() : QString();
}

void TButton::SetCaption(const QString& caption) {
    if (auto* button = static_cast<QPushButton*>(Widget())) button->setText(caption);
    UpdateAccessibleName();
}

// Fires OnClick directly, without going through the Qt widget.
void TButton::Click() {
    FireEvent(OnClick);
}

bool TButton::HandleWidgetEvent(QEvent* event) {
    // Enter and the keypad's Enter press a focused button, as Space does.
    // Qt's button takes Enter only in a dialog; the class library's takes it
    // in any window. A held key presses once: a repeat would open and close
    // the port over and over.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad and Shift are ignored, so Shift+Enter and the keypad's Enter press the button.
        // Ctrl+Enter or Alt+Enter goes on to the base handling.
        const Qt::KeyboardModifiers others =
            key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            others == Qt::NoModifier) {
            auto* button = static_cast<QPushButton*>(Widget());
            if (!key->isAutoRepeat() && button && button->isEnabled()) button->click();
            // The key is consumed even when it is a repeat or the button is disabled, so the base
            // handling never sees it.
            event->accept();
            return true;
        }
    }
    return TWinControl::HandleWidgetEvent(event);
}

// ----------------------------------------------------------- TSpeedButton

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner, new QToolButton) {
    // A flat, text-only button that never takes focus, so clicking it leaves focus where it was.
    auto* button = static_cast<QToolButton*>(Widget());
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QObject::connect(button, &QToolButton::clicked, EventContext(),
                     [this](bool) { FireUserEvent(OnClick); });
}

QString TSpeedButton::Caption() const {
    auto* button = static_cast<QToolButton*>(Widget());
    return button ? button->text() : QString();
}

void TSpeedButton::SetCaption(const QString& caption) {
    if (auto* button = static_cast<QToolButton*>(Widget())) button->setText(caption);
    UpdateAccessibleName();
}

void TSpeedButton::Click() {
    FireEvent(OnClick);
}

// ----------------------------------------------------------------- TShape

namespace {
class ShapeWidget : public QWidget {
public:
    TColor Brush = clWhite;
    TColor Pen = clBlack;

protected:
    // Fills with the brush colour, then draws a 1-pixel outline. The rect is shrunk by one so the
    // right and bottom lines fall inside the widget: a 10x10 widget draws from 0,0 to 9,9.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ColorToQColor(Brush));
        painter.setPen(QPen(ColorToQColor(Pen), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};
}  // namespace

TShape::TShape(TComponent* owner) : TControl(owner, new ShapeWidget) {}

void TShape::SetBrushColor(TColor c) {
    FBrush.Color = c;
    if (auto* shape = static_cast<ShapeWidget*>(Widget())) {
        shape->Brush = c;
        // update schedules a repaint, which reads the new colour from the widget.
        shape->update();
    }
}

void TShape::SetPenColor(TColor c) {
    FPen.Color = c;
    if (auto* shape = static_cast<ShapeWidget*>(Widget())) {
        shape->Pen = c;
        shape->update();
    }
}

// ------------------------------------------------------------- TGridPanel

namespace {
class GridPanelWidget : public QWidget {
public:
    // A back-pointer to the panel, cleared by the panel's destructor, so a paint arriving after
    // that draws nothing.
    TGridPanel* Panel = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!Panel || !Panel->ShowCaption || Panel->Caption().isEmpty()) return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, Panel->Caption());
    }
};

// Edges of n cells sharing `length` pixels by the given percentages.
std::vector<int> CellEdges(const std::vector<double>& percents, int length) {
    const double total = std::accumulate(percents.begin(), percents.end(), 0.0);
    std::vector<int> edges{0};
    double sum = 0.0;
    for (double p : percents) {
        sum += p;
        edges.push_back(total > 0.0 ? int(std::lround(length * sum / total)) : 0);
    }
    return edges;
}
}  // namespace

TGridPanel::TGridPanel(TComponent* owner) : TWinControl(owner, new GridPanelWidget) {
    static_cast<GridPanelWidget*>(Widget())->Panel = this;
}

TGridPanel::~TGridPanel() {
    if (auto* widget = static_cast<GridPanelWidget*>(Widget())) widget->Panel = nullptr;
}

void TGridPanel::SetCaption(const QString& caption) {
    FCaption = caption;
    if (QWidget* widget = Widget()) widget->update();
    UpdateAccessibleName();
}

void TGridPanel::SetGrid(std::vector<double> columnPercents, std::vector<double> rowPercents) {
    FColumns = std::move(columnPercents);
    FRows = std::move(rowPercents);
    Realign();
}

// A null control is ignored. Each control has one placement, and placing it again moves it. Column
// and row are not checked here; an out-of-range cell gives an empty rect.
void TGridPanel::PlaceControl(TControl* control, int column, int row) {
    if (!control) return;
    if (control->Parent() != this) control->SetParent(this);
    auto it = std::find_if(FPlacements.begin(), FPlacements.end(),
                           [control](const Placement& p) { return p.Control == control; });
    if (it == FPlacements.end()) {
        FPlacements.push_back({control, column, row});
    } else {
        it->Column = column;
        it->Row = row;
    }
    Realign();
}

// The edges are recomputed from the client size on each call. For example, columns {50, 50} with a
// client width of 200 give column 1 the span 100 to 200. An out-of-range cell gives a default
// TRect.
TRect TGridPanel::CellRect(int column, int row) const {
    if (column < 0 || row < 0 || column >= int(FColumns.size()) || row >= int(FRows.size()))
        return {};
    const std::vector<int> x = CellEdges(FColumns, ClientWidth());
    const std::vector<int> y = CellEdges(FRows, ClientHeight());
    return {x[size_t(column)], y[size_t(row)], x[size_t(column) + 1], y[size_t(row) + 1]};
}

void TGridPanel::AlignControls() {
    // Loops over a copy, so placements that change while controls are being resized cannot disturb
    // the loop.
    for (const Placement& p : std::vector<Placement>(FPlacements)) {
        const TRect cell = CellRect(p.Column, p.Row);
        TControl* c = p.Control;
        // An alClient control fills its cell, minus its margins when AlignWithMargins is set. Any
        // other control keeps its size and moves to the cell's top-left corner.
        if (c->Align() == alClient) {
            const bool m = c->AlignWithMargins;
            const int ml = m ? c->MarginLeft : 0, mt = m ? c->MarginTop : 0;
            const int mr = m ? c->MarginRight : 0, mb = m ? c->MarginBottom : 0;
            c->SetBounds(cell.Left + ml, cell.Top + mt, cell.Width() - ml - mr,
                         cell.Height() - mt - mb);
        } else {
            c->SetBounds(cell.Left, cell.Top, c->Width(), c->Height());
        }
    }
}

void TGridPanel::ControlRemoved(TControl* control) {
    std::erase_if(FPlacements, [control](const Placement& p) { return p.Control == control; });
}

// ----------------------------------------------------------------- TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner), FTimer(new QTimer) {
    // FTimer holds the QTimer. The timer is owned here and deleted in the destructor.
    auto* timer = static_cast<QTimer*>(FTimer);
    // Qt's default (coarse) timers may fire up to 5 % early; a watchdog or a
    // keep-alive must never come before its time.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this] {
        // The handler is copied before the call, so it may replace OnTimer while running. A tick
        // is skipped while the timer or any of its owners is being destroyed.
        TNotifyEvent handler = OnTimer;
        if (handler && !OwnerDestroying(this)) RunGuarded([&] { handler(this); });
    });
    // Starts the timer only if the current enabled state and interval allow it.
    Restart();
}

TTimer::~TTimer() {
    delete FTimer;
}

void TTimer::SetEnabled(bool enabled) {
    FEnabled = enabled;
    Restart();
}

void TTimer::SetInterval(unsigned ms) {
    // Setting the same interval returns early, so a running period is not reset. SetEnabled
    // restarts the timer on every call.
    if (ms == FInterval) return;
    FInterval = ms;
    Restart();
}

namespace {
// One flag for all timers. It is read only in Restart, so a timer already running keeps running
// after the flag is set.
std::atomic<bool> TimersHeld{false};
}

void TTimer::SetHeldForTesting(bool held) {
    TimersHeld = held;
}

void TTimer::Restart() {
    auto* timer = static_cast<QTimer*>(FTimer);
    timer->stop();
    // An interval of 0 leaves the timer stopped rather than firing as fast as possible. The
    // interval is clamped because QTimer takes an int number of milliseconds.
    if (FEnabled && FInterval > 0 && !TimersHeld)
        timer->start(int(std::min<unsigned>(FInterval, INT32_MAX)));
}

// ---------------------------------------------------------------- TScreen

TRect TScreen::WorkAreaRect() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    // Converts Qt's size-based rect to right and bottom edges: an available area at 0,0 of
    // 1920x1040 gives {0, 0, 1920, 1040}. Without a screen, an empty rect is returned.
    return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

void TScreen::SetCursor(TCursor cursor) {
    if (cursor == FCursor) return;
    // Only the hourglass uses Qt's override cursor. Each restore is paired with the earlier set,
    // which keeps Qt's override stack balanced. A change between two non-hourglass cursors only
    // records the new value.
    if (FCursor == crHourGlass) QApplication::restoreOverrideCursor();
    FCursor = cursor;
    if (FCursor == crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
}

// One screen object for the program, created on first use.
TScreen* Screen() {
    static TScreen screen;
    return &screen;
}
