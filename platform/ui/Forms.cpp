// Forms, the application object and the application-wide input filter.
#include "platform/ui/Forms.h"

#include <algorithm>
#include <functional>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "platform/core/ScopeGuard.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/UiDetail.h"

TApplication* Application = nullptr;

// The top-level widget of a form: hands resizing and closing to the form.
class FormWidget : public QWidget {
public:
    TForm* Form = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (Form && !Form->Destroying()) Form->DoResize();
    }

    // A close that TForm::Close has already approved (FClosing), or one that arrives while the
    // form is destroyed, is accepted without asking OnClose again. Otherwise DoClose decides. An
    // exception from its handler is shown by RunGuarded and leaves accept false, so the window
    // stays open.
    void closeEvent(QCloseEvent* event) override {
        if (!Form || Form->Destroying() || Form->FClosing) {
            event->accept();
            return;
        }
        bool accept = false;
        RunGuarded([&] { Form->DoClose(accept); });
        if (accept) {
            event->accept();
        } else {
            event->ignore();
        }
    }
};

namespace {

// Walks the control tree depth first and refreshes the accessible name of every control, including
// those inside nested windowed controls.
void UpdateAccessibleNames(TWinControl* parent) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* child = parent->Controls(i);
        child->UpdateAccessibleName();
        if (auto* win = dynamic_cast<TWinControl*>(child)) UpdateAccessibleNames(win);
    }
}

}  // namespace

// The FormWidget is created here and handed to TWinControl. Its back-pointer lets the widget's
// resize and close events reach this form, and the window flags are set once from the initial
// BorderIcons.
TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWidget) {
    static_cast<FormWidget*>(Widget())->Form = this;
    ApplyBorderIcons();
}

TForm::~TForm() {
    // FDestroying is set first, so FormWidget ignores resize and close events raised while the
    // children are destroyed. The widget's back-pointer and the application's main-form pointer
    // are cleared before DestroyComponents, so neither can reach this object afterwards.
    FDestroying = true;
    UiDetail::UnregisterWindow(this);
    if (auto* widget = static_cast<FormWidget*>(Widget())) widget->Form = nullptr;
    if (Application && Application->FMainForm == this) Application->FMainForm = nullptr;
    DestroyComponents();
}

// Without a widget, the caption reads as empty and both client sizes read as 0.
QString TForm::Caption() const {
    QWidget* widget = Widget();
    return widget ? widget->windowTitle() : QString();
}

void TForm::SetCaption(const QString& caption) {
    if (QWidget* widget = Widget()) widget->setWindowTitle(caption);
    UpdateAccessibleName();
}

int TForm::ClientWidth() const {
    QWidget* widget = Widget();
    return widget ? widget->width() : 0;
}

int TForm::ClientHeight() const {
    QWidget* widget = Widget();
    return widget ? widget->height() : 0;
}

// A negative width is raised to 0 before the resize, so SetClientWidth(-5) gives width 0. Realign
// then lays the children out for the new size.
void TForm::SetClientWidth(int width) {
    if (QWidget* widget = Widget()) widget->resize(std::max(0, width), widget->height());
    Realign();
}

void TForm::SetClientHeight(int height) {
    if (QWidget* widget = Widget()) widget->resize(widget->width(), std::max(0, height));
    Realign();
}

// Only minimum sizes are applied, and a negative limit counts as 0.
void TForm::ApplyConstraints() {
    if (QWidget* widget = Widget())
        widget->setMinimumSize(std::max(0, Constraints.MinWidth),
                               std::max(0, Constraints.MinHeight));
}

// Collects windowed controls depth first, in Controls order at each level, and then sorts them by
// TabOrder. stable_sort keeps the tree order among equal values, so two controls with TabOrder 1
// stay in the order they were found. Each neighbouring pair is then linked.
void TForm::ApplyTabOrder() {
    std::vector<TWinControl*> ordered;
    std::function<void(TWinControl*)> collect = [&](TWinControl* parent) {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            auto* child = dynamic_cast<TWinControl*>(parent->Controls(i));
            if (!child) continue;
            // Only controls that take the focus by Tab join the chain; a
            // panel or a chart in between would break it.
            if (child->TabOrder >= 0 && child->Widget() &&
                (child->Widget()->focusPolicy() & Qt::TabFocus))
                ordered.push_back(child);
            // The search goes into every windowed child, including one left out of the chain, so
            // the edits on a panel still join it.
            collect(child);
        }
    };
    collect(this);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](TWinControl* a, TWinControl* b) { return a->TabOrder < b->TabOrder; });
    // Consecutive pairs are linked: controls with TabOrder 2, 0 and 1 give the chain 0, 1, 2.
    for (size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1]->Widget(), ordered[i]->Widget());
}

void TForm::ApplyBorderIcons() {
    QWidget* widget = Widget();
    if (!widget) return;
    // CustomizeWindowHint switches off the default decorations, so only the hints added below
    // appear.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // As in the system: without the system menu there are no window buttons.
    if (BorderIcons.SystemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (BorderIcons.Minimize) flags |= Qt::WindowMinimizeButtonHint;
        if (BorderIcons.Maximize) flags |= Qt::WindowMaximizeButtonHint;
    }
    // setWindowFlags hides a visible window. That is why nothing is done when the flags already
    // match, and why a window that was visible is shown again after a change.
    if (widget->windowFlags() == flags) return;
    const bool visible = widget->isVisible();
    widget->setWindowFlags(flags);
    if (visible) widget->show();
}

namespace {
// The value runs from 0 to 255 and maps to an opacity from 0.0 to 1.0, so 128 gives about 0.5.
// When blending is off, the window is fully opaque.
void ApplyOpacity(QWidget* widget, bool on, int value) {
    if (widget) widget->setWindowOpacity(on ? value / 255.0 : 1.0);
}
}  // namespace

void TForm::SetAlphaBlend(bool on) {
    FAlphaBlend = on;
    ApplyOpacity(Widget(), FAlphaBlend, FAlphaBlendValue);
}

void TForm::SetAlphaBlendValue(int value) {
    // The value is clamped, so 300 is stored as 255 and -4 as 0.
    FAlphaBlendValue = std::clamp(value, 0, 255);
    ApplyOpacity(Widget(), FAlphaBlend, FAlphaBlendValue);
}

// Only WM_SETREDRAW goes to the windowed control's handling. Every other message reaches
// DefaultHandler, which acts on WM_SYSCOMMAND alone.
void TForm::Dispatch(TMessage& message) {
    if (message.Msg == WM_SETREDRAW) {
        TWinControl::WndProc(message);
    } else {
        DefaultHandler(message);
    }
}

void TForm::DefaultHandler(TMessage& message) {
    if (message.Msg != WM_SYSCOMMAND) return;
    QWidget* widget = Widget();
    if (!widget) return;
    // The low four bits of a system command are the system's own.
    switch (message.WParam & 0xFFF0) {
        // After the mask, a maximize command with any of its low bits set still maximizes.
        case SC_MAXIMIZE:
            widget->showMaximized();
            break;
        case SC_RESTORE:
            widget->showNormal();
            break;
        default:
            break;
    }
}

void TForm::WndProc(TMessage& message) {
    Dispatch(message);
}

void TForm::Show() {
    // Accessible names are refreshed for the form and for all its controls before the window
    // appears.
    UpdateAccessibleName();
    UpdateAccessibleNames(this);
    QWidget* widget = Widget();
    if (!widget) return;
    // A window shown for the first time comes up in front anyway.
    if (widget->isVisible()) widget->raise();
    widget->show();
    widget->activateWindow();
}

// FClosing makes the closeEvent triggered by widget->close() accept at once instead of running
// OnClose a second time. The early return covers a Close called from inside that close.
void TForm::Close() {
    if (FClosing) return;
    bool accept = false;
    DoClose(accept);
    if (!accept) return;
    FClosing = true;
    if (QWidget* widget = Widget()) widget->close();
    FClosing = false;
}

// The default action is caHide. caNone and caMinimize keep the window open. caFree deletes the
// form later through RunLaterIfAlive, not while its own code is still running.
void TForm::DoClose(bool& accept) {
    accept = false;
    // A request to close that arrives while a box of OnClose is open (a
    // signal, a second click) leaves the close to the run in progress.
    if (FInOnClose) return;
    TCloseAction action = caHide;
    // The handler is copied, so an OnClose that replaces OnClose does not change the handler being
    // called.
    TCloseEvent handler = OnClose;
    if (handler) {
        FInOnClose = true;
        // The guard clears FInOnClose even when the handler throws.
        const TScopeGuard done([this] { FInOnClose = false; });
        handler(this, action);
    }
    switch (action) {
        case caNone:
            return;
        case caMinimize:
            if (QWidget* widget = Widget()) widget->showMinimized();
            return;
        case caFree: {
            TForm* self = this;
            UiDetail::RunLaterIfAlive(this, [self] { delete self; });
            break;
        }
        case caHide:
            break;
    }
    accept = true;
    // An accepted close of the main form, including one with caFree, ends the application.
    if (Application && Application->FMainForm == this) Application->Terminate();
}

void TForm::DoResize() {
    FireUserEvent(OnResize);
}

bool TForm::Showing() const {
    QWidget* widget = Widget();
    return widget && widget->isVisible();
}

bool TForm::Maximized() const {
    QWidget* widget = Widget();
    return widget && widget->windowState().testFlag(Qt::WindowMaximized);
}

// Renders the widget and its children into an image. Without a widget, the image is empty.
QImage TForm::Grab() {
    QWidget* widget = Widget();
    if (!widget) return {};
    return widget->grab().toImage();
}

// An exception from OnCreate is shown through RunGuarded instead of leaving this method.
void TForm::DoCreate() {
    TNotifyEvent handler = OnCreate;
    if (handler) RunGuarded([&] { handler(this); });
}

// --------------------------------------------------------- TApplication

TApplication::TApplication() : TComponent(nullptr) {
    // Registers itself as the one application and installs the input filter. EnsureInputHook does
    // nothing while no QCoreApplication exists.
    Application = this;
    UiDetail::EnsureInputHook();
}

// OnMessage is cleared first, so input that arrives while owned components are destroyed is not
// handed to a hook that may refer to them. ApplicationHandlesMessage also checks Destroying.
TApplication::~TApplication() {
    OnMessage = nullptr;
    FDestroying = true;
    DestroyComponents();
    FMainForm = nullptr;
    if (Application == this) Application = nullptr;
}

// The first form adopted becomes the main form, and later forms do not replace it.
void TApplication::Adopt(TForm* form) {
    if (!FMainForm) FMainForm = form;
}

void TApplication::Run() {
    // Returns at once when Terminate has already run, or when there is no main form or it is not
    // shown.
    if (FTerminated || !FMainForm || !FMainForm->Showing()) return;
    FRunning = true;
    QApplication::exec();
    FRunning = false;
    // Qt's own quit on the last window's close may still wait in the queue;
    // delivered after the loop, it would make every later modal loop (a
    // message box shown while the program shuts down) return at once.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
}

void TApplication::ShowException(const Exception& e) {
    Dialogs().ShowError(e.Message());
}

// Must run while an exception is being handled; otherwise current_exception is null and nothing is
// shown. Exception is shown as it is, a std::exception through its UTF-8 what(), and anything else
// with an empty message.
void TApplication::HandleException() {
    std::exception_ptr current = std::current_exception();
    if (!current) return;
    try {
        std::rethrow_exception(current);
    } catch (const Exception& e) {
        ShowException(e);
    } catch (const std::exception& e) {
        ShowException(Exception(QString::fromUtf8(e.what())));
    } catch (...) {
        ShowException(Exception(QString()));
    }
}

// Handles the events pending now, once, without waiting for more.
void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::Terminate() {
    // The flag is set even when the loop is not running, so a later Run returns at once.
    FTerminated = true;
    // exit, not quit: quit goes through the platform and comes back later.
    if (FRunning) QCoreApplication::exit(0);
}

// When no application exists, it maps the exception types itself. The outer catch swallows
// anything that showing throws.
void UiDetail::ShowExceptionInFlight() {
    // Showing must not throw back into Qt's event delivery.
    try {
        if (Application) {
            Application->HandleException();
            return;
        }
        std::exception_ptr current = std::current_exception();
        if (!current) return;
        try {
            std::rethrow_exception(current);
        } catch (const Exception& e) {
            Dialogs().ShowError(e.Message());
        } catch (const std::exception& e) {
            Dialogs().ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
            Dialogs().ShowError(QString());
        }
    } catch (...) {
    }
}

// An exception from f is shown and not rethrown, so the caller carries on after the call.
void RunGuarded(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        UiDetail::ShowExceptionInFlight();
    }
}

// Returns true only when OnMessage set handled. It returns false when there is no application, the
// application is being destroyed, or no hook is set.
bool UiDetail::ApplicationHandlesMessage(TWinControl* hwnd, UINT msg, WPARAM wParam,
                                         LPARAM lParam) {
    if (!Application || Application->Destroying()) return false;
    TMessageEvent hook = Application->OnMessage;
    if (!hook) return false;
    TMsg message{hwnd, msg, wParam, lParam};
    bool handled = false;
    RunGuarded([&] { hook(message, handled); });
    return handled;
}

// ------------------------------------------------------ the input filter

namespace {

// Qt's codes for letters and digits equal their uppercase character codes, so they pass through
// unchanged. Function keys count up from F1's code, so F3 gives 0x72. A key with no mapping gives
// 0, which callers treat as no key.
WORD VirtualKeyOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return WORD(key);  // 'A'..'Z'
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return WORD(key);  // '0'..'9'
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return WORD(0x70 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return VK_MENU;
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        default:
            return 0;
    }
}

// Sees every event of the application before its receiver does.
class InputHook : public QObject {
public:
    // These hold the last modifiers and buttons seen in any input. Valid stays false until the
    // first input and becomes false again when the application loses activation; TrackedModifiers
    // then reports nothing.
    Qt::KeyboardModifiers Modifiers;
    Qt::MouseButtons Buttons;
    bool Valid = false;

protected:
    // Every branch returns false unless a handler consumed the event, so the receiver still gets
    // everything else.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return KeyEvent(watched, static_cast<QKeyEvent*>(event));
            case QEvent::ShortcutOverride:
                // Forgetting the last key makes the next key event count as a new press, not as
                // the same event passed on to a parent.
                FLastKey = nullptr;
                return false;
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                return MouseEvent(watched, static_cast<QMouseEvent*>(event));
            case QEvent::Wheel:
                Modifiers = static_cast<QWheelEvent*>(event)->modifiers();
                Valid = true;
                return false;
            case QEvent::ApplicationStateChange:
                // Keys released in another application are never seen here.
                if (QGuiApplication::applicationState() != Qt::ApplicationActive) Valid = false;
                return false;
            default:
                return false;
        }
    }

private:
    // Pressing Ctrl can deliver modifiers without ControlModifier. setFlag with down adds the flag
    // on press and removes it on release, for Ctrl, Shift and Alt.
    void TrackKey(const QKeyEvent* key) {
        Qt::KeyboardModifiers modifiers = key->modifiers();
        const bool down = key->type() == QEvent::KeyPress;
        // The event of a modifier key may carry the state before it.
        switch (key->key()) {
            case Qt::Key_Control:
                modifiers.setFlag(Qt::ControlModifier, down);
                break;
            case Qt::Key_Shift:
                modifiers.setFlag(Qt::ShiftModifier, down);
                break;
            case Qt::Key_Alt:
                modifiers.setFlag(Qt::AltModifier, down);
                break;
            default:
                break;
        }
        Modifiers = modifiers;
        Valid = true;
    }

    TShiftState ShiftState() const { return ShiftStateOf(Modifiers, Buttons); }

    bool KeyEvent(QObject* watched, QKeyEvent* key) {
        TrackKey(key);
        // The window gets the event before the focused widget; the widget's
        // turn is the one that counts.
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A key the widget ignores goes on to its parent as the same event:
        // that is still the one key press.
        if (key == FLastKey && key->type() == FLastType && key->key() == FLastCode &&
            FLastReceiver && FLastReceiver->parentWidget() == widget) {
            FLastReceiver = widget;
            return false;
        }
        // This is a new key event: remember it and its receiver, so that its trip up the parents
        // is recognised and not acted on twice.
        FLastKey = key;
        FLastType = key->type();
        FLastCode = key->key();
        FLastReceiver = widget;

        // Keys without a code are left to Qt.
        const WORD vk = VirtualKeyOf(key->key());
        if (vk == 0) return false;
        const bool press = key->type() == QEvent::KeyPress;
        // Only the program's own windows: a file dialog or message box runs
        // its own loop, as the system's dialogs do.
        TWinControl* hwnd = UiDetail::WindowControlOf(widget);
        // OnMessage sees each press and release as WM_KEYDOWN or WM_KEYUP. If it handles one, the
        // key goes no further.
        if (hwnd && UiDetail::ApplicationHandlesMessage(hwnd, press ? WM_KEYDOWN : WM_KEYUP, vk, 0))
            return Eat(key);
        if (!press) return false;
        TForm* form = UiDetail::FormOf(widget);
        // OnKeyDown runs only on a press and only for a form with a handler. Without KeyPreview,
        // it runs only when the form's own widget receives the key.
        if (!form || form->Destroying() || !form->OnKeyDown) return false;
        if (!form->KeyPreview && form->Widget() != widget) return false;
        WORD code = vk;
        const TShiftState shift = ShiftState();
        TKeyEvent handler = form->OnKeyDown;
        RunGuarded([&] { handler(form, code, shift); });
        // A handler that sets the code to 0 consumes the key. Any other value, even a changed one,
        // leaves the key to Qt.
        return code == 0 ? Eat(key) : false;
    }

    // The key event is accepted, and FLastKey is forgotten so the next key event counts as new.
    bool Eat(QKeyEvent* key) {
        key->accept();
        FLastKey = nullptr;
        return true;
    }

    bool MouseEvent(QObject* watched, QMouseEvent* mouse) {
        Modifiers = mouse->modifiers();
        Buttons = mouse->buttons();
        Valid = true;
        // Any mouse input ends the trip of the last key event.
        FLastKey = nullptr;
        if (mouse->type() != QEvent::MouseMove) return false;
        // Every move reaches the window once; widgets see it only when they
        // track the mouse, so the window's copy is the message. An event sent
        // straight to a widget (not from the window system) counts as well.
        QWidget* target = nullptr;
        // The position is relative to the watched object. For a window it is mapped into the child
        // under the pointer.
        QPoint p = mouse->position().toPoint();
        if (watched->isWindowType()) {
            QWidget* top = TopLevelOf(static_cast<QWindow*>(watched));
            if (!top) return false;
            QWidget* child = top->childAt(p);
            target = child ? child : top;
            p = target->mapFrom(top, p);
        } else if (watched->isWidgetType() && !mouse->spontaneous()) {
            target = static_cast<QWidget*>(watched);
        } else {
            return false;
        }
        // x goes into the low 16 bits and y into the high 16 bits, so (10, 20) gives 0x0014000A. A
        // negative coordinate keeps only its low 16 bits, so -1 becomes 0xFFFF.
        const LPARAM position = LPARAM((p.x() & 0xFFFF) | ((p.y() & 0xFFFF) << 16));
        TWinControl* hwnd = UiDetail::WindowControlOf(target);
        if (hwnd && UiDetail::ApplicationHandlesMessage(hwnd, WM_MOUSEMOVE, 0, position)) {
            mouse->accept();
            return true;
        }
        return false;
    }

    // Searches the top-level widgets in turn. It returns null when none owns the window, and the
    // caller then leaves the move alone.
    static QWidget* TopLevelOf(const QWindow* window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget* top : tops) {
            if (top->windowHandle() == window) return top;
        }
        return nullptr;
    }

    // FLastReceiver is a QPointer, so a deleted widget reads as null and the next event counts as
    // new.
    const QEvent* FLastKey = nullptr;
    QEvent::Type FLastType = QEvent::None;
    int FLastCode = 0;
    QPointer<QWidget> FLastReceiver;
};

// The hook is a child of the application instance and is deleted with it. Hook then reads as null,
// so EnsureInputHook can install a new one for a new instance.
QPointer<InputHook> Hook;

}  // namespace

// Installs the filter once per application instance. Without an instance it does nothing, so a
// TApplication created before QApplication gets no filter.
void UiDetail::EnsureInputHook() {
    if (Hook || !QCoreApplication::instance()) return;
    Hook = new InputHook;
    Hook->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(Hook);
}

// Returning false leaves both outputs untouched, so the caller has to fall back to another source.
bool UiDetail::TrackedModifiers(Qt::KeyboardModifiers& modifiers, Qt::MouseButtons& buttons) {
    if (!Hook || !Hook->Valid) return false;
    modifiers = Hook->Modifiers;
    buttons = Hook->Buttons;
    return true;
}
