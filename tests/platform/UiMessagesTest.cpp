// Posted and sent messages, window timers, the main-thread queue, worker
// threads, the application's message hook and the redraw switches.
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Threads.h"
#include "support/FormFixture.h"
#include "support/RecordingDialogs.h"
#include "support/RestoresApplication.h"

namespace {

// Records what its message map receives; the rest goes the default way.
class RecordingForm : public TForm {
public:
    using TForm::TForm;
    // Messages at or above WM_APP and every WM_TIMER are recorded and handed to OnMessageArrived,
    // and never reach TForm::Dispatch. A handler's Result therefore becomes what SendMessage
    // returns, and its exceptions leave Dispatch unchanged. Every other message takes the default
    // path.
    void Dispatch(TMessage& message) override {
        if (message.Msg >= WM_APP || message.Msg == WM_TIMER) {
            Received.push_back(message);
            if (OnMessageArrived) OnMessageArrived(message);
            return;
        }
        TForm::Dispatch(message);
    }
    // Matches on both msg and wParam and adds each bool comparison as 0 or 1. The current message
    // is pushed before OnMessageArrived runs, so inside the handler a timer's second tick already
    // gives 2.
    int Count(UINT msg, WPARAM wParam) const {
        int n = 0;
        for (const TMessage& m : Received) n += m.Msg == msg && m.WParam == wParam;
        return n;
    }
    // Entries appear in order of arrival. Tests read this only on the main thread after WaitFor,
    // where dispatch happens.
    std::vector<TMessage> Received;
    std::function<void(TMessage&)> OnMessageArrived;
};

// Records the key presses that reach a widget.
class KeyProbe : public QObject {
public:
    // The filter returns false, so it watches without consuming. A key consumed before this filter
    // runs never appears in Keys.
    explicit KeyProbe(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<int> Keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            Keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

// sendEvent delivers synchronously, so the hook, key preview and filters have all run by the time
// Press returns. Tests can check results at once without WaitFor.
void Press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

void Release(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// The worker is joined before waiting, so all 2000 posts are queued first. WaitFor then lets the
// main thread drain them. WParam i and LParam -i at index i prove they arrived in posting order.
TEST(PostMessage, ArrivesInOrderFromAnotherThread) {
    RecordingForm form(nullptr);
    constexpr int Count = 2000;
    std::thread worker([&] {
        for (int i = 0; i < Count; ++i)
            EXPECT_TRUE(PostMessage(&form, WM_APP + 101, WPARAM(i), -i));
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return form.Received.size() == size_t(Count); }));
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(form.Received[size_t(i)].WParam, WPARAM(i));
        EXPECT_EQ(form.Received[size_t(i)].LParam, -i);
    }
    EXPECT_FALSE(PostMessage(nullptr, WM_APP, 0, 0));
}

// Even steps go through TThread::Queue and odd ones through PostMessage, and both push onto one
// vector. The result only reads 0..999 in order if both share a single FIFO into the main thread.
// Every push_back runs on the main thread, so the vector is never written concurrently.
TEST(PostMessage, QueuedStepsAndMessagesKeepOneOrder) {
    RecordingForm form(nullptr);
    std::vector<int> order;
    form.OnMessageArrived = [&](TMessage& m) { order.push_back(int(m.WParam)); };
    constexpr int Count = 1000;
    std::thread worker([&] {
        for (int i = 0; i < Count; ++i) {
            if (i % 2 == 0) {
                TThread::Queue(nullptr, [&order, i] { order.push_back(i); });
            } else {
                PostMessage(&form, WM_APP + 102, WPARAM(i), 0);
            }
        }
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return order.size() == size_t(Count); }));
    for (int i = 0; i < Count; ++i) EXPECT_EQ(order[size_t(i)], i);
}

// The single message to survivor is posted after doomed's ten. Once it arrives, the queue has
// passed doomed's messages without dispatching them to the deleted object. Posting to the freed
// address is expected to return false.
TEST(PostMessage, DroppedWhenTheWindowIsFreedFirst) {
    auto* doomed = new RecordingForm(nullptr);
    RecordingForm survivor(nullptr);
    for (int i = 0; i < 10; ++i) PostMessage(doomed, WM_APP + 101, 0, 0);
    PostMessage(&survivor, WM_APP + 101, 1, 0);
    delete doomed;
    EXPECT_FALSE(PostMessage(doomed, WM_APP + 101, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return survivor.Received.size() == 1; }));
}

// A throw from a posted message's handler is caught on the main thread and shown through
// RecordingDialogs with its text. A throw during SendMessage reaches the caller instead.
TEST(PostMessage, ExceptionsFromTheMessageMapAreShown) {
    RecordingDialogs dialogs;
    RecordingForm form(nullptr);
    form.OnMessageArrived = [](TMessage&) { throw Exception("drain failed"); };
    PostMessage(&form, WM_APP + 101, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !dialogs.Errors.isEmpty(); }));
    EXPECT_EQ(dialogs.Errors, QStringList{"drain failed"});
    form.OnMessageArrived = nullptr;
    EXPECT_THROW(
        {
            form.OnMessageArrived = [](TMessage&) { throw Exception("sent"); };
            SendMessage(&form, WM_APP + 101, 0, 0);
        },
        Exception);
}

// The handler sets Result to 40 + 2 = 42, which SendMessage returns. A null target returns 0, and
// nothing is dispatched.
TEST(SendMessage, ReturnsTheResultOfTheMessageMap) {
    RecordingForm form(nullptr);
    form.OnMessageArrived = [](TMessage& m) { m.Result = LRESULT(m.WParam) + m.LParam; };
    EXPECT_EQ(SendMessage(&form, WM_APP + 5, 40, 2), 42);
    EXPECT_EQ(form.Received.size(), 1u);
    EXPECT_EQ(SendMessage(nullptr, WM_APP, 0, 0), 0);
}

// Timer 777 fires every 10 ms and kills itself on its second tick, so its count must stay at
// exactly 2. The 100000 ms timer 779 only ticks within WaitFor because the second SetTimer with
// the same id replaced its interval.
TEST(WindowTimers, TickUntilKilledAndRestartWhenSetAgain) {
    RecordingForm form(nullptr);
    // The fade-in pattern: the timer kills itself on its second tick.
    form.OnMessageArrived = [&](TMessage& m) {
        if (m.Msg == WM_TIMER && m.WParam == 777 && form.Count(WM_TIMER, 777) == 2)
            KillTimer(&form, 777);
    };
    ASSERT_TRUE(SetTimer(&form, 777, 10));
    ASSERT_TRUE(SetTimer(&form, 779, 100000));
    ASSERT_TRUE(SetTimer(&form, 779, 20));  // the same id again: new interval, restarted
    ASSERT_TRUE(WaitFor([&] { return form.Count(WM_TIMER, 779) >= 1; }));
    // The first kill returns true. Killing the same id again, or an id never set, returns false.
    EXPECT_TRUE(KillTimer(&form, 779));
    EXPECT_FALSE(KillTimer(&form, 779));
    EXPECT_FALSE(KillTimer(&form, 12345));
    // This snapshot is taken after 779 was killed, so any later tick would raise its count above
    // it.
    const int at779 = form.Count(WM_TIMER, 779);

    // A later timer ticking several times proves the others have stopped.
    ASSERT_TRUE(SetTimer(&form, 778, 15));
    // Five ticks at 15 ms leave time for any stray tick of 777 or 779 to show up in the counts
    // checked next.
    ASSERT_TRUE(WaitFor([&] { return form.Count(WM_TIMER, 778) >= 5; }));
    KillTimer(&form, 778);
    EXPECT_EQ(form.Count(WM_TIMER, 777), 2);
    EXPECT_EQ(form.Count(WM_TIMER, 779), at779);
    EXPECT_FALSE(SetTimer(nullptr, 1, 10));
}

// The freed form had a running timer and a pending posted message. The witness ticking five times
// gives both a chance to reach freed memory. KillTimer on the freed pointer is expected to find no
// timer.
TEST(WindowTimers, FreeingTheWindowStopsThem) {
    auto* doomed = new RecordingForm(nullptr);
    RecordingForm witness(nullptr);
    SetTimer(doomed, 1, 10);
    PostMessage(doomed, WM_APP, 0, 0);
    delete doomed;
    SetTimer(&witness, 2, 15);
    ASSERT_TRUE(WaitFor([&] { return witness.Count(WM_TIMER, 2) >= 5; }));
    EXPECT_FALSE(KillTimer(doomed, 1));
}

// On the main thread the step runs synchronously, so ran is already true when Queue returns.
TEST(Queue, RunsAtOnceOnTheMainThread) {
    bool ran = false;
    TThread::Queue(nullptr, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(TThread::IsMainThread());
}

// Members are destroyed in reverse order. Probe goes before App frees the widget it filters, and
// App goes before Dialogs and Restore. Form is owned by App, and Edit by Form.
struct AppWithEdit {
    AppWithEdit() {
        Form = new RecordingForm(&App);
        Edit = new TEdit(Form);
        Edit->SetParent(Form);
        Edit->Name = "Edit1";
        Probe = std::make_unique<KeyProbe>(Edit->Widget());
    }
    QWidget* EditWidget() const { return Edit->Widget(); }
    QString EditText() const { return static_cast<QLineEdit*>(Edit->Widget())->text(); }

    RestoresApplication Restore;
    RecordingDialogs Dialogs;
    TApplication App;
    RecordingForm* Form;
    TEdit* Edit;
    std::unique_ptr<KeyProbe> Probe;
};

// The hook records only key-downs, so the releases add nothing and seen holds Ctrl, Ctrl+F and
// plain F. GetKeyState is negative while Ctrl is down and non-negative after its release. Setting
// handled on Ctrl+F keeps it from Probe and from the edit's text.
TEST(ApplicationHook, HandledKeyNeverReachesTheControl) {
    AppWithEdit a;
    std::vector<TMsg> seen;
    std::vector<short> ctrlState;
    a.App.OnMessage = [&](TMsg& msg, bool& handled) {
        if (msg.message != WM_KEYDOWN) return;
        seen.push_back(msg);
        ctrlState.push_back(GetKeyState(VK_CONTROL));
        if (GetKeyState(VK_CONTROL) < 0 && msg.wParam == 'F') handled = true;
    };

    Press(a.EditWidget(), Qt::Key_Control, Qt::NoModifier);
    Press(a.EditWidget(), Qt::Key_F, Qt::ControlModifier, QString(QChar(6)));
    Release(a.EditWidget(), Qt::Key_F, Qt::ControlModifier);
    Release(a.EditWidget(), Qt::Key_Control, Qt::ControlModifier);
    Press(a.EditWidget(), Qt::Key_F, Qt::NoModifier, "f");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].wParam, VK_CONTROL);
    EXPECT_EQ(seen[1].wParam, WPARAM('F'));
    EXPECT_EQ(seen[1].hwnd, a.Edit);
    EXPECT_LT(ctrlState[1], 0);
    EXPECT_EQ(seen[2].wParam, WPARAM('F'));
    EXPECT_GE(ctrlState[2], 0);
    EXPECT_EQ(a.Probe->Keys, (std::vector<int>{Qt::Key_Control, Qt::Key_F}));
    EXPECT_EQ(a.EditText(), "f");
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

// Three hook calls are expected: the mouse move, WM_APP + 7 and WM_APP + 8. The move at (3, 4)
// becomes WM_MOUSEMOVE with x in the low 16 bits and y in the high ones: 3 | 4 << 16 = 262147.
// Since + 8 was posted after + 7, its arrival means + 7 was seen too. That handled message never
// reached the form.
TEST(ApplicationHook, SeesMouseMovesAndPostedMessages) {
    AppWithEdit a;
    std::vector<TMsg> seen;
    a.App.OnMessage = [&](TMsg& msg, bool& handled) {
        seen.push_back(msg);
        handled = msg.message == WM_APP + 7;
    };
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 4), QPointF(3, 4), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(a.EditWidget(), &move);
    PostMessage(a.Form, WM_APP + 7, 0, 0);
    PostMessage(a.Form, WM_APP + 8, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return a.Form->Received.size() == 1; }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(seen[0].hwnd, a.Edit);
    EXPECT_EQ(seen[0].lParam, LPARAM(3 | (4 << 16)));
    EXPECT_EQ(seen[1].message, WM_APP + 7);
    EXPECT_EQ(a.Form->Received[0].Msg, WM_APP + 8);  // the handled one was dropped
}

// The hook's exception is shown synchronously during Press. The key still reaches the edit, so its
// text becomes "a".
TEST(ApplicationHook, HookExceptionIsShownAndTheKeyGoesOn) {
    AppWithEdit a;
    a.App.OnMessage = [](TMsg& msg, bool&) {
        if (msg.message == WM_KEYDOWN) throw Exception("hook failed");
    };
    Press(a.EditWidget(), Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(a.Dialogs.Errors, QStringList{"hook failed"});
    EXPECT_EQ(a.EditText(), "a");
}

// With KeyPreview off, OnKeyDown never runs. With it on, the form sees each key first with itself
// as sender. Setting the key to 0 consumes Ctrl+T, so Probe and the text hold only 1 and 2.
TEST(KeyPreview, TheFormSeesKeysFirstAndZeroConsumesThem) {
    AppWithEdit a;
    std::vector<std::pair<WORD, bool>> keys;
    a.Form->OnKeyDown = [&](TObject* sender, WORD& key, TShiftState shift) {
        EXPECT_EQ(sender, a.Form);
        keys.emplace_back(key, shift.Ctrl);
        if (key == 'T' && shift.Ctrl) key = 0;
    };
    Press(a.EditWidget(), Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_TRUE(keys.empty());  // key preview is off

    a.Form->KeyPreview = true;
    Press(a.EditWidget(), Qt::Key_2, Qt::NoModifier, "2");
    Press(a.EditWidget(), Qt::Key_T, Qt::ControlModifier, QString(QChar(20)));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], std::make_pair(WORD('2'), false));
    EXPECT_EQ(keys[1], std::make_pair(WORD('T'), true));
    EXPECT_EQ(a.EditText(), "12");
    EXPECT_EQ(a.Probe->Keys, (std::vector<int>{Qt::Key_1, Qt::Key_2}));
}

TEST(Redraw, SwitchesAndImmediateRepaint) {
    RecordingForm form(nullptr);
    form.SetClientWidth(200);
    form.SetClientHeight(100);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetBounds(0, 0, 100, 30);
    label->SetCaption("x");
    form.Show();
    ASSERT_TRUE(WaitFor([&] { return form.Widget()->isVisible(); }));
    QWidget* widget = form.Widget();

    // WM_SETREDRAW 0 turns updates off. While the form is locked, WM_SETREDRAW 1 cannot turn them
    // back on. Only one window may be locked at a time, and unlocking with nullptr restores
    // updates.
    SendMessage(&form, WM_SETREDRAW, 0, 0);
    EXPECT_FALSE(widget->updatesEnabled());
    EXPECT_TRUE(LockWindowUpdate(&form));
    SendMessage(&form, WM_SETREDRAW, 1, 0);
    EXPECT_FALSE(widget->updatesEnabled());  // still locked
    TWinControl* other = new TEdit(&form);
    EXPECT_FALSE(LockWindowUpdate(other));  // one window at a time
    EXPECT_TRUE(LockWindowUpdate(nullptr));
    EXPECT_TRUE(widget->updatesEnabled());

    struct PaintCounter : QObject {
        int Paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            Paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // Pending paints from showing the form are flushed before the counter is installed. With
    // RDW_UPDATENOW the repaint runs inside the call, so the count is checked without waiting.
    QCoreApplication::processEvents();
    label->Widget()->installEventFilter(&counter);
    EXPECT_TRUE(RedrawWindow(&form, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW));
    EXPECT_GE(counter.Paints, 1);
}

}  // namespace
