// A serial device that goes away under an open port, through a real form: the
// port closes itself and the status line says so until the port opens again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QStringList>
#include <QThread>

#include "links/PseudoTerminal.h"
#include "links/ReaderThread.h"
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
    // The other end of the pseudo-terminal closed, as the README says.
    const QString lost = QStringLiteral("COM: %1 lost (device hung up)").arg(path);
    EXPECT_EQ(Status(), lost);
    EXPECT_TRUE(FDialogs.Messages.isEmpty());
    // The line the hang-up cut off comes after the report and leaves it.
    ASSERT_TRUE(WaitForLast(QStringLiteral("LOG: unfinished line: 802.5")));
    EXPECT_EQ(Status(), lost);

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

// A burst read just before the cable was pulled is drained after the notice,
// and automatic saving writes its files meanwhile: the notice stays on the
// line, whatever the files report, until the port opens again.
TEST_F(PortHangUp, TheNoticeOutlastsTheSavesOfTheLinesBeforeIt) {
    TPseudoTerminal device;
    ASSERT_TRUE(device.IsValid()) << "no pseudo-terminal";
    const QString path = device.SlavePath();
    const QString folder = FDir.filePath(QStringLiteral("AUTOSAVE"));
    WriteTextFile(IniFilePath(), "[Settings]\nComPort=" + path.toUtf8() +
                                     "\nOpenCom=0\nTXT=1\n[AUTOSAVE]\nAUT=300\nFolder=" +
                                     folder.toUtf8() + "\nFileName=C_$\nINDEX=100\n");
    StartFormOffline();
    Open(path);

    // 3,000 shots, all read by the thread before the cable is pulled; the
    // window has not taken one of them yet.
    QByteArray burst;
    for (int i = 0; i < 3000; ++i) burst += QByteArray::number(700 + i % 300) + ".5\r\n";
    const auto waitWithoutEvents = [](const std::function<bool()>& done) {
        for (int i = 0; i < DeadlineSeconds * 1000 && !done(); ++i) QThread::msleep(1);
        return done();
    };
    QString reader;
    ASSERT_TRUE(waitWithoutEvents([&] { return !(reader = ThreadTask()).isEmpty(); }));
    const qint64 before = BytesRead(reader);
    ASSERT_TRUE(device.Write(burst));
    ASSERT_TRUE(waitWithoutEvents([&] { return BytesRead(reader) >= before + burst.size(); }));
    device.CloseMaster();
    ASSERT_TRUE(waitWithoutEvents([&] {
        int limitMs = 0;
        return ThreadWait(reader).OnPort(&limitMs) && limitMs == -1;
    })) << "the thread never took the port as lost";

    // The loss is handled first (the link queues it to the application),
    // before any slice of the drain: every file is saved after the notice.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    ASSERT_FALSE(P::FSerialLink(Form()).IsOpen());
    const QString lost = QStringLiteral("COM: %1 lost (device hung up)").arg(path);
    ASSERT_EQ(Status().toStdString(), lost.toStdString());
    EXPECT_TRUE(MemoLines().isEmpty());

    const auto saved = [&] {
        return QDir(folder).entryList({QStringLiteral("C_*.txt")}, QDir::Files).size();
    };
    ASSERT_TRUE(
        WaitFor([&] { return MemoLines().size() == 3000 && saved() == 10; }, DeadlineSeconds))
        << MemoLines().size() << " listed, " << saved() << " files";
    EXPECT_TRUE(WaitFor([&] { return ReceivedQueueEmpty(); }, DeadlineSeconds));
    EXPECT_EQ(Status().toStdString(), lost.toStdString());

    // The port opens again: the notice goes, and saving reports again.
    TPseudoTerminal again;
    ASSERT_TRUE(again.IsValid());
    Form().ComboBox1->Items()->Add(again.SlavePath());
    Open(again.SlavePath());
    EXPECT_EQ(Status().toStdString(), "");
    QByteArray more;
    for (int i = 0; i < 300; ++i) more += "800\n";
    ASSERT_TRUE(again.Write(more));
    EXPECT_TRUE(WaitFor([&] { return Status() == QStringLiteral("AUTO SAVE: C_110.txt"); },
                        DeadlineSeconds))
        << Status().toStdString();
    CloseForm();
}
