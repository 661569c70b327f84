// Automatic saving of live shots every N shots: the form's side of
// FAutoSaver (storage/core/AutoSaver.h). The line intake hands it the live
// shots (series/LineIntake.cpp); its writer thread tells the window what
// became of the files through the window's queue.
#include "form/Form1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QInputEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/ui/Signals.h"
#include "platform/ui/Threads.h"
#include "storage/core/ShotsFileWriter.h"

TAutoSaverHost TForm1::AutoSaverHost() {
    TAutoSaverHost host;
    host.FileSettings = [this] { return ShotsFileSettingsNow(); };
    host.ShowStatus = [this](const QString& text) { ShowBackgroundStatus(text); };
    // The window is busy closing: the text is painted at once.
    host.ShowProgress = [this](const QString& text) {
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

// While the close waits for the writer, the window answers everything but
// the user's input, and a second request to close it ends the program at
// once, saying what that loses.
//
// Why not ExcludeUserInputEvents: Qt's X11 platform counts the window
// manager's close (WM_DELETE_WINDOW) as user input and holds it back with
// the clicks, so the second close would never come. The whole application
// is filtered instead: input goes nowhere, and the close is seen on its way
// to the window (Qt delivers it to the QWindow; the widget, closing
// already, would not be told again).
class TWaitForCloseFilter : public QObject {
public:
    explicit TWaitForCloseFilter(QWidget* form)
        : FForm(form), FWindow(form ? form->windowHandle() : nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TWaitForCloseFilter() override { QCoreApplication::instance()->removeEventFilter(this); }
    TWaitForCloseFilter(const TWaitForCloseFilter&) = delete;
    TWaitForCloseFilter& operator=(const TWaitForCloseFilter&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched && (watched == FForm || watched == FWindow))
            EndAtOnce();
        return IsUserInput(event);
    }

private:
    QPointer<QWidget> FForm;
    QPointer<QWindow> FWindow;
};

}  // namespace

void TForm1::AutoSaveOnClose() {
    FAutoSaver.AutoSaveOnClose();
    // The writer writes what is due while the window goes on answering
    // (the progress, a second close, a termination request; not clicks and
    // keys): the folder may take long, or never answer.
    const TWaitForCloseFilter secondClose(Widget());
    while (!FAutoSaver.Closed())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool TForm1::SavingBeforeClose() const {
    return FAutoSaver.Closing() && !FAutoSaver.Closed();
}
