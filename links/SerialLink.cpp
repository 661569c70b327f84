// The serial port's commands on the main form: the port list's choice,
// OPEN and CLOSE, the automatic open at start, and the read thread's start.
#include "form/Form1.h"
#include "links/core/SerialLink.h"
#include "platform/chart/Chart.h"
#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"
#include "platform/serial/PortList.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Threads.h"
#include "storage/ProgramSettings.h"

namespace {

// How the status line starts when the port went away under the program
// ("COM: ttyUSB0 lost (device removed)"); no other status starts so.
// ShowBackgroundStatus keeps it there until the port opens again.
constexpr QLatin1String LostPortStatusPrefix("COM: ");

}  // namespace

bool TForm1::OpenComPort(bool showMessages) {
    if (FSerialLink.IsOpen()) {
        Button1->SetCaption(QStringLiteral("CLOSE"));
        return true;
    }

    const QString name = TrimText(ComboBox1->Text());
    if (ComboBox1->ItemIndex() < 0 || name.isEmpty()) {
        if (showMessages) ShowMessage(QStringLiteral("Select port COM."));
        Button1->SetCaption(QStringLiteral("OPEN"));
        return false;
    }

    try {
        FSerialLink.Open(ComPortDevicePath(name));
    } catch (const ESysError& e) {
        if (showMessages) ShowMessage(e.Message());
        Button1->SetCaption(QStringLiteral("OPEN"));
        return false;
    }

    Button1->SetCaption(QStringLiteral("CLOSE"));
    // The port is back: a loss reported before is over.
    if (Label20->Caption().startsWith(LostPortStatusPrefix)) Label20->SetCaption(QString());
    Chart1->BottomAxis()->SetAutomatic(false);
    // Automatic saving goes on where it was: the shots of a batch begun
    // before a pulled cable or a CLOSE are in its file with those after.
    StartReadThread();
    {
        TIniFile ini(IniPath());
        WriteSettingString(ini, Setting::ComPort, name);
    }
    return true;
}

void TForm1::CloseComPort() {
    FSerialLink.Close();
    Button1->SetCaption(QStringLiteral("OPEN"));
}

bool TForm1::SelectComPort(const QString& name) {
    const QString wanted = TrimText(name);
    if (wanted.isEmpty()) return false;
    const int index = ComboBox1->Items()->IndexOf(wanted);
    if (index < 0) return false;
    ComboBox1->SetItemIndex(index);
    return true;
}

void TForm1::AutoOpenComPort() {
    QString openCom;
    QString port;
    {
        TIniFile ini(IniPath());
        openCom = TrimText(ReadSettingString(ini, Setting::OpenCom));
        if (openCom.isEmpty() || openCom == QStringLiteral("0")) return;
        port = TrimText(ReadSettingString(ini, Setting::ComPort));
    }
    if (SelectComPort(port)) OpenComPort(false);
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    if (!FSerialLink.IsOpen())
        OpenComPort(true);
    else
        CloseComPort();
}

void TForm1::StartReadThread() {
    const QString name = TrimText(ComboBox1->Text());
    FSerialLink.StartReading([this, name](TSerialReaderTicket ticket, const QString& cause) {
        // A report still queued when its thread was stopped (by a user
        // CLOSE or the form's end) finds its ticket stale and never touches
        // a port opened later or a form that is gone.
        TThread::Queue(nullptr, [this, ticket, name, cause] {
            if (!ticket.IsCurrent()) return;
            CloseComPort();
            // Nobody pressed a button: without this the shooter would see
            // only the caption turn back to OPEN and fire on with nothing
            // recorded. It stays until the port opens again or a command
            // of the shooter's reports in the line.
            Label20->SetCaption(QString(LostPortStatusPrefix) + name + QStringLiteral(" lost (") +
                                cause + QLatin1Char(')'));
        });
    });
}

void TForm1::ShowBackgroundStatus(const QString& text) {
    // The lines read before a loss are drained after its notice, and a batch
    // they complete would otherwise replace it at once.
    if (Label20->Caption().startsWith(LostPortStatusPrefix)) return;
    Label20->SetCaption(text);
}
