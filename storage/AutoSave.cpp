// Automatic saving of live shots every N shots: the form's side of
// FAutoSaver (storage/core/AutoSaver.h). The line intake hands it the live
// shots (series/LineIntake.cpp); its writer thread tells the window what
// became of the files through the window's queue.
#include "form/Form1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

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

// While the close waits for the writer, a second request to close the
// window ends the program at once, saying what that loses.
class TSecondCloseEnds : public QObject {
public:
    explicit TSecondCloseEnds(QWidget* window) : FWindow(window) {
        if (FWindow) FWindow->installEventFilter(this);
    }
    ~TSecondCloseEnds() override {
        if (FWindow) FWindow->removeEventFilter(this);
    }
    TSecondCloseEnds(const TSecondCloseEnds&) = delete;
    TSecondCloseEnds& operator=(const TSecondCloseEnds&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FWindow && event->type() == QEvent::Close) EndAtOnce();
        return false;
    }

private:
    QWidget* FWindow;
};

}  // namespace

void TForm1::AutoSaveOnClose() {
    FAutoSaver.AutoSaveOnClose();
    // The writer writes what is due while the window goes on answering
    // (the progress, a second close, a termination request; not clicks and
    // keys): the folder may take long, or never answer.
    const TSecondCloseEnds secondClose(Widget());
    while (!FAutoSaver.Closed())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
}

bool TForm1::SavingBeforeClose() const {
    return FAutoSaver.Closing() && !FAutoSaver.Closed();
}
