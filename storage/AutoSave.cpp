// Automatic saving of live shots every N shots: the form's side of
// FAutoSaver (storage/core/AutoSaver.h). The line intake hands it the live
// shots (series/LineIntake.cpp); its writer thread tells the window what
// became of the files through the window's queue.
#include "form/Form1.h"

#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QInputEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/core/ScopeGuard.h"
#include "platform/ui/Signals.h"
#include "platform/ui/Threads.h"
#include "storage/core/ShotsFileWriter.h"

TAutoSaverHost TForm1::AutoSaverHost() {
    TAutoSaverHost host;
    host.FileSettings = [this] { return ShotsFileSettingsNow(); };
    // Once the close has shown its wait, the status line keeps saying what
    // a second close loses, refreshed with each report of the writer.
    host.ShowStatus = [this](const QString& text) {
        if (FCloseWaitShown)
            ShowCloseWait();
        else
            ShowBackgroundStatus(text);
    };
    // The window is busy closing: the text is painted at once.
    host.ShowProgress = [this](const QString& text) {
        if (FCloseWaitShown) {
            ShowCloseWait();
            return;
        }
        Label20->SetCaption(text);
        Label20->Repaint();
    };
    // AUT and the naming mode come from the snapshot a shot holds, so a
    // shot opens no settings file to decide whether it writes one.
    host.ShotSettings = [this] {
        const TShotSettings& now = FSettings.Current();
        return TAutoSaveSettings{now.AutoSaveCount, now.AutoSaveIndexed};
    };
    // What the writer tells comes to the window's thread in the order told,
    // in order with the window's own messages.
    host.Post = [](std::function<void()> step) { TThread::Queue(nullptr, std::move(step)); };
    return host;
}

namespace {

// What a user does with pointer, keys, pen or touch, dropped on the window
// or typed through an input method.
bool IsUserInput(const QEvent* event) {
    if (dynamic_cast<const QInputEvent*>(event)) return true;
    switch (event->type()) {
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// How long the close waits before it shows the shooter that closing again
// quits: a double click on the close button is two closes a fraction of a
// second apart, and is no request to give up the shots.
constexpr int ShowWaitAfterMs = 1000;

// While the close waits for the writer, the window answers everything but
// the user's input. A second request to close it lets the close go on until
// the shooter has been shown the wait (showWait, after ShowWaitAfterMs);
// from then on it ends the program at once, saying what that loses.
//
// Why not ExcludeUserInputEvents: Qt's X11 platform counts the window
// manager's close (WM_DELETE_WINDOW) as user input and holds it back with
// the clicks, so the second close would never come. The whole application
// is filtered instead: input goes nowhere, and the close is seen on its way
// to the window (Qt delivers it to the QWindow; the widget, closing
// already, would not be told again).
class TWaitForCloseFilter : public QObject {
public:
    TWaitForCloseFilter(QWidget* form, std::function<void()> showWait)
        : FForm(form), FWindow(form ? form->windowHandle() : nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(ShowWaitAfterMs, this, [this, showWait = std::move(showWait)] {
            FShown = true;
            showWait();
        });
    }
    ~TWaitForCloseFilter() override { QCoreApplication::instance()->removeEventFilter(this); }
    TWaitForCloseFilter(const TWaitForCloseFilter&) = delete;
    TWaitForCloseFilter& operator=(const TWaitForCloseFilter&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched && (watched == FForm || watched == FWindow)) {
            if (FShown) EndAtOnce();
            // The close under way goes on.
            return true;
        }
        return IsUserInput(event);
    }

private:
    QPointer<QWidget> FForm;
    QPointer<QWindow> FWindow;
    bool FShown = false;
};

}  // namespace

void TForm1::AutoSaveOnClose() {
    FAutoSaver.AutoSaveOnClose();
    // The writer writes what is due while the window goes on answering
    // (the progress, a second close, a termination request; not clicks and
    // keys): the folder may take long, or never answer.
    const TScopeGuard shownNoMore([this] { FCloseWaitShown = false; });
    const TWaitForCloseFilter secondClose(Widget(), [this] {
        FCloseWaitShown = true;
        ShowCloseWait();
    });
    while (!FAutoSaver.Closed())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TForm1::ShowCloseWait() {
    const std::int64_t shots = FAutoSaver.UnsavedShots().load();
    QString text;
    if (shots == 1)
        text = QStringLiteral("AUTO SAVE: 1 shot waits; closing again quits without it");
    else if (shots > 1)
        text =
            QStringLiteral("AUTO SAVE: %1 shots wait; closing again quits without them").arg(shots);
    else
        text = QStringLiteral("AUTO SAVE: writing before closing; closing again quits now");
    Label20->SetCaption(text);
    Label20->Repaint();
}

bool TForm1::SavingBeforeClose() const {
    return FAutoSaver.Closing() && !FAutoSaver.Closed();
}
