// A serial device that goes away under an open port, through a real form: the
// port closes itself and the status line says so until the port opens again.
#include <gtest/gtest.h>

#include <QStringList>

#include "links/PseudoTerminal.h"
#include "links/core/SerialLink.h"
#include "support/FormFixture.h"

namespace {

using P = TForm1Probe;

// Generous: a loaded machine may take seconds where an idle one takes
// milliseconds. No test waits this long when it passes.
constexpr int DeadlineSeconds = 30;

class PortHangUp : public FormFixture {
protected:
    // Picks the port in the list and presses OPEN, as the shooter does.
    void Open(const QString& path) {
        ASSERT_TRUE(Form().SelectComPort(path)) << path.toStdString();
        Form().Button1->Click();
        ASSERT_TRUE(P::FSerialLink(Form()).IsOpen());
        ASSERT_EQ(Form().Button1->Caption(), "CLOSE");
    }

    bool WaitForLast(const QString& last) {
        return WaitFor(
            [&] {
                const QStringList lines = MemoLines();
                return !lines.isEmpty() && lines.back() == last;
            },
            DeadlineSeconds);
    }
};

}  // namespace

TEST_F(PortHangUp, APulledCableIsSaidInTheStatusLineUntilThePortOpensAgain) {
    TPseudoTerminal device;
    ASSERT_TRUE(device.IsValid()) << "no pseudo-terminal";
    const QString path = device.SlavePath();
    WriteTextFile(IniFilePath(), "[Settings]\nComPort=" + path.toUtf8() + "\nOpenCom=0\n");
    StartFormOffline();
    Open(path);
    Form().Label20->SetCaption(QStringLiteral("IMG: report.jpg"));

    ASSERT_TRUE(device.Write("805\n802.5"));
    ASSERT_TRUE(WaitForLast(QStringLiteral("805")));
    device.CloseMaster();

    // Closed as CLOSE closes it, and said: which port, and why.
    ASSERT_TRUE(WaitFor([&] { return !P::FSerialLink(Form()).IsOpen(); }, DeadlineSeconds));
    EXPECT_EQ(Form().Button1->Caption(), "OPEN");
    const QStringList said{QStringLiteral("COM: %1 lost (device removed)").arg(path),
                           QStringLiteral("COM: %1 lost (device hung up)").arg(path)};
    EXPECT_TRUE(said.contains(Status())) << Status().toStdString();
    EXPECT_TRUE(FDialogs.Messages.isEmpty());
    // The line the hang-up cut off comes after the report and leaves it.
    ASSERT_TRUE(WaitForLast(QStringLiteral("LOG: unfinished line: 802.5")));
    EXPECT_TRUE(said.contains(Status())) << Status().toStdString();
    const QString lost = Status();

    // OPEN on the vanished device fails with its box; the port is still
    // lost, and the line still says so.
    Form().Button1->Click();
    EXPECT_FALSE(P::FSerialLink(Form()).IsOpen());
    EXPECT_EQ(FDialogs.Messages.size(), 1);
    EXPECT_EQ(Status(), lost);

    // The cable back in (here another device): the port opens and the loss
    // is over.
    TPseudoTerminal again;
    ASSERT_TRUE(again.IsValid());
    Form().ComboBox1->Items()->Add(again.SlavePath());
    Open(again.SlavePath());
    EXPECT_EQ(Status(), QString());
    ASSERT_TRUE(again.Write("806\n"));
    ASSERT_TRUE(WaitForLast(QStringLiteral("806")));

    // A CLOSE the shooter presses is no loss: nothing is said.
    Form().Button1->Click();
    EXPECT_FALSE(P::FSerialLink(Form()).IsOpen());
    EXPECT_EQ(Status(), QString());
}
