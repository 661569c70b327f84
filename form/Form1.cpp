// Construction, message map, window timers, closing and destruction of the
// main form.
#include "form/Form1.h"

#include <cerrno>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "app/Style.h"
#if TARVEX_BLE
#include "links/ble/BleLink.h"
#endif
#include "platform/core/FormatFloat.h"
#include "links/core/SerialLink.h"
#include "platform/core/IniFile.h"
#include "platform/core/StandardError.h"
#include "platform/ui/Signals.h"
#include "series/core/Energy.h"
#include "storage/ProgramSettings.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* owner)
    : TForm(owner), FSettings(IniPath()), FAutoSaver(AutoSaverHost()) {
    LoadResource();
    // A program ended at once (a second SIGTERM, a second close) says how
    // many shots that left unwritten.
    SetLossNotice(&FAutoSaver.UnsavedShots(), "AUTO SAVE: ",
                  " shots could not be saved: the program was ended before they were written");
}

TForm1::~TForm1() {
    // The same clean-up as FormClose, for whatever that left held or never
    // reached (a form destroyed without closing, or a close that failed
    // early): the read thread must never outlive the form.
    SetLossNotice(nullptr, nullptr, nullptr);
    ShutDownLinks();
    FreeBaseFonts();
    // Closed above: its workers have ended before anything they use goes.
    FBleLink.reset();
}

void TForm1::FreeBaseFonts() {
    delete FLabel2BaseFont;
    FLabel2BaseFont = nullptr;
    delete FLabel15BaseFont;
    FLabel15BaseFont = nullptr;
}

void TForm1::ShutDownLinks() {
#if TARVEX_BLE
    // Nothing a link worker or the device queued may run on a closing form:
    // the link cancels and joins them all, then frees its timers and its
    // device index. The object stays until the destructor.
    if (FBleLink) FBleLink->Close();
#endif
    FSerialLink.Close();
}

void TForm1::Dispatch(TMessage& message) {
    switch (message.Msg) {
        case WM_ERASEBKGND:
            message.Result = 1;
            return;
        case WM_SYSCOMMAND:
            HandleSysCommand(message);
            return;
        case WM_TIMER:
            HandleTimer(message);
            return;
        case WM_LINES_RECEIVED:
            DrainReceivedLines();
            return;
        case WM_RUN_ANALYSIS:
            RunAnalysisCommand(message);
            return;
        default:
            TForm::Dispatch(message);
    }
}

void TForm1::HandleTimer(TMessage& message) {
    switch (message.WParam) {
        case TIMER_FADE_IN:
            if (FFadeSteps > 0) {
                --FFadeSteps;
                SetAlphaBlendValue(FFadeSteps == 0 ? 255 : 80);
                if (FFadeSteps == 0) {
                    KillTimer(this, TIMER_FADE_IN);
                    SetAlphaBlend(false);
                }
            }
            return;
#if TARVEX_BLE
        case TIMER_BLE_AUTOCONNECT:
            // The link decides whether to connect, and waits for the adapter
            // when the system has not told yet whether there is one.
            KillTimer(this, TIMER_BLE_AUTOCONNECT);
            if (FBleLink) FBleLink->AutoConnect();
            return;
#endif
        case TIMER_COM_AUTOOPEN:
            KillTimer(this, TIMER_COM_AUTOOPEN);
            AutoOpenComPort();
            return;
        default:
            TForm::Dispatch(message);
    }
}

namespace {

// How long the close waits for a settings file another program keeps
// writing: two time steps of the coarsest file system (FAT's two seconds)
// and a margin.
constexpr int SettingsRestWaitMs = 5000;

// Waits, the window answering, until the values waiting for the settings
// file are written (the file came to rest): false when it did not within
// the bound, or refused them.
bool WaitForSettingsAtRest(const TSettingsRefusals& refusals) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (WriteWaitingSettings()) return true;
        if (refusals.First() || waited.elapsed() > SettingsRestWaitMs) return false;
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace

void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
    // Every line the read thread took from the port, and every notification
    // the Bluetooth LE link received, reaches the list and the automatic
    // save before anything closes: both links stop taking input first
    // (handing over their unfinished lines), then the queue, bounded while
    // the thread ran, is worked off in one go. Then every shot waiting for
    // automatic saving is written, the unfinished batch included, while the
    // window answers: nothing may start a link meanwhile.
    FSerialLink.StopReading();
#if TARVEX_BLE
    if (FBleLink) FBleLink->StopReceiving();
#endif
    FinishReceivedLines();
    KillTimer(this, TIMER_COM_AUTOOPEN);
    KillTimer(this, TIMER_BLE_AUTOCONNECT);
    AutoSaveOnClose();

    // Nothing may lay the form out with the base fonts gone: FormResize
    // checks them, and the resize handler is detached here as well.
    OnResize = nullptr;
    FreeBaseFonts();

    // A settings write that fails must not leave the read thread running or
    // the port open: the links are shut down on every path and the error
    // is reported afterwards. The window still closes, or a settings file
    // that cannot be written would keep the program from ever ending. The
    // choices, with every value still waiting, go in as one write; a file
    // another program wrote a moment ago is waited for, the window
    // answering, until it is at rest.
    std::exception_ptr failure;
    std::optional<TSettingsRefusal> refused;
    bool kept = true;
    {
        TSettingsRefusals refusals;
        try {
            TClosingChoices choices;
            choices.Style = int(ActiveStyleIndex());
            choices.Multiplier = Edit1->Text();
            choices.MultiplierG = WeightGramsText(FWeightGrams);
            choices.ComPort = ComboBox1->Text();
            choices.CheckBoxScroll = CheckBoxScroll->Checked();
            choices.CheckBoxAuto = CheckBoxAuto->Checked();
            choices.CheckBoxAuto50 = CheckBoxAuto50->Checked();
#if TARVEX_BLE
            choices.CheckBoxBtAuto = CheckBox3->Checked();
#endif
            choices.Metric = CheckBox1->Checked();
            choices.Mix = CheckBox2->Checked();
            kept = SaveClosingChoices(choices, BuildIniVariant) ||
                   (!refusals.First() && WaitForSettingsAtRest(refusals));
        } catch (...) {
            failure = std::current_exception();
        }
        refused = refusals.First();
    }

    ShutDownLinks();
    KillTimer(this, TIMER_FADE_IN);
    KillTimer(this, TIMER_COM_AUTOOPEN);
    KillTimer(this, TIMER_BLE_AUTOCONNECT);

    // No box for the settings: the cause (a read-only medium, a folder the
    // user cannot write) was said in the status line when it first showed,
    // and a box would hold the close until someone answers it. The standard
    // error keeps the record and the window closes at once.
    if (!failure && refused)
        PrintStandardError(QStringLiteral("SETTINGS: not saved on closing: ") + refused->Message);
    else if (!failure && !kept)
        PrintStandardError(QStringLiteral("SETTINGS: not saved on closing: ") + IniPath() +
                           QStringLiteral(" did not come to rest (another program keeps "
                                          "writing it)"));
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            Application->HandleException();
        }
    }
}

void TBleLinkDelete::operator()(TBleLink* link) const noexcept {
#if TARVEX_BLE
    delete link;
#else
    // Tarvex Serial's form never has a Bluetooth LE link.
    (void)link;
#endif
}
