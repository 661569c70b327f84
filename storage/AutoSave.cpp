// Automatic saving of live shots every N shots: the form's side of
// FAutoSaver (storage/core/AutoSaver.h). The line intake hands it the live
// shots (series/LineIntake.cpp).
#include "form/Form1.h"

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
    // The files that wait are written a slice at a time between the
    // window's events, after whatever the window has to do first.
    host.RequestCatchUp = [this] { PostMessage(this, WM_AUTOSAVE_CATCHUP, 0, 0); };
    // After a failure the files that wait are tried again on a timer, so a
    // folder that takes files again gets them without waiting for a shot.
    // The timer is made at the first failure and freed with the window.
    host.RequestRetry = [this, timer = static_cast<TTimer*>(nullptr)]() mutable {
        if (!timer) {
            timer = new TTimer(this);
            timer->SetInterval(unsigned(TAutoSaver::RetryInterval.count()));
            TTimer* const once = timer;
            timer->OnTimer = [this, once](TObject*) {
                once->SetEnabled(false);
                FAutoSaver.Retry();
            };
        }
        timer->SetEnabled(true);
    };
    // AUT and the naming mode come from the snapshot a shot holds, so a
    // shot opens no settings file to decide whether it writes one.
    host.ShotSettings = [this] {
        const TShotSettings& now = FSettings.Current();
        return TAutoSaveSettings{now.AutoSaveCount, now.AutoSaveIndexed};
    };
    return host;
}

void TForm1::AutoSaveOnClose() {
    FAutoSaver.AutoSaveOnClose();
}
