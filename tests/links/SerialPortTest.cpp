/*
 * Tests the serial port functions against a pseudo-terminal. Each test opens the slave side
 * through SerialOpen, feeds bytes in through the master with FTerminal.Write, and reads them back
 * with SerialRead, SerialWait and PortBytesWaiting. Waits that must be ended from outside run on
 * std::async or std::thread workers, so the test thread can write, cancel or close the master
 * while they sleep. Descriptor counts taken from /proc/self/fd before and after a call show
 * whether failed opens and closes leave anything behind.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <pthread.h>
#include <termios.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/core/Exception.h"
#include "platform/serial/SerialPort.h"
#include "PseudoTerminal.h"
#include "ReaderThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds every polling loop and future wait, so a port that never delivers fails the test instead
// of hanging it.
constexpr auto Deadline = 20s;

// Closes the port when a test ends early.
struct TOpenPort {
    // Opening in the constructor and closing in the destructor means an ASSERT that returns early
    // still closes the port; copying is deleted so the handle is closed only once.
    explicit TOpenPort(const QString& path) : Handle(SerialOpen(path)) {}
    ~TOpenPort() { SerialClose(Handle); }
    TOpenPort(const TOpenPort&) = delete;
    TOpenPort& operator=(const TOpenPort&) = delete;
    TComHandle Handle;
};

// Reads as the read thread does: read what is there, else wait.
QByteArray ReadUntil(TComHandle handle, qsizetype count) {
    QByteArray received;
    char buffer[4096];
    // Stops at count bytes or at Deadline, whichever comes first, so the result can be short and
    // callers compare it with the whole expected byte string.
    const auto until = Clock::now() + Deadline;
    while (received.size() < count && Clock::now() < until) {
        // A return of zero or less means nothing is buffered right now, so the loop sleeps in
        // SerialWait instead of spinning.
        const std::ptrdiff_t got = SerialRead(handle, buffer, sizeof buffer);
        if (got > 0)
            received.append(buffer, got);
        else
            SerialWait(handle);
    }
    return received;
}

// Unlike ReadUntil this leaves the bytes unread, so a test can then check exactly what a read or
// purge takes; returns false once Deadline passes.
bool WaitForBytes(TComHandle handle, int count) {
    const auto until = Clock::now() + Deadline;
    while (PortBytesWaiting(handle) < count) {
        if (Clock::now() >= until) return false;
        SerialWait(handle);
    }
    return true;
}

// Counts this process's open descriptors; only the difference between two calls is used, to show
// what a call opened or closed.
int OpenDescriptorCount() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // errno is streamed to show why the pseudo-terminal could not be made, since every test
        // needs it.
        ASSERT_TRUE(FTerminal.IsValid()) << "no pseudo-terminal: errno " << errno;
    }
    TPseudoTerminal FTerminal;
};

}  // namespace

// Checks the raw line setup: 19200 baud both ways, 8 data bits, no parity, one stop bit, no
// hardware or software flow control, no line editing, echo, signals or output processing.
TEST_F(SerialPortTest, OpenSetsChronographLineSettings) {
    TOpenPort port(FTerminal.SlavePath());
    ASSERT_TRUE(port.Handle.IsValid());
    ASSERT_NE(port.Handle, INVALID_HANDLE_VALUE);

    // The master reports the terminal settings of its slave.
    termios tio{};
    ASSERT_EQ(tcgetattr(FTerminal.Master(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B19200));
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // VMIN and VTIME both zero make a read return at once with whatever is buffered, which is why
    // an empty port reads 0 instead of blocking.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST_F(SerialPortTest, PassesEveryByteValueUnchanged) {
    TOpenPort port(FTerminal.SlavePath());
    // Every value, with CR, LF, XON/XOFF and the signal characters among them.
    QByteArray sent;
    // Two rounds of 0..255 give 512 bytes, so each value also appears after every other kind of
    // byte once.
    for (int round = 0; round < 2; ++round)
        for (int value = 0; value < 256; ++value) sent.append(char(value));
    ASSERT_TRUE(FTerminal.Write(sent));
    EXPECT_EQ(ReadUntil(port.Handle, sent.size()), sent);
    // Nothing extra is left over, so no byte was doubled or expanded, such as a CR added before an
    // LF.
    EXPECT_EQ(PortBytesWaiting(port.Handle), 0);
}

TEST_F(SerialPortTest, ReadTakesAtMostTheBytesAskedFor) {
    TOpenPort port(FTerminal.SlavePath());
    ASSERT_TRUE(FTerminal.Write("0123456789"));
    // Waiting for all ten bytes first makes the short read below a result of the count asked for,
    // not of timing.
    ASSERT_TRUE(WaitForBytes(port.Handle, 10));

    char buffer[16] = {};
    ASSERT_EQ(SerialRead(port.Handle, buffer, 4), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "0123");
    // 10 written minus 4 read leaves 6 waiting.
    EXPECT_EQ(PortBytesWaiting(port.Handle), 6);
    ASSERT_EQ(SerialRead(port.Handle, buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), "456789");
    // Nothing left: the read returns at once with nothing.
    EXPECT_EQ(SerialRead(port.Handle, buffer, sizeof buffer), 0);
}

TEST_F(SerialPortTest, PurgeDropsReceivedBytes) {
    TOpenPort port(FTerminal.SlavePath());
    ASSERT_TRUE(FTerminal.Write("123.4\r\n"));
    // All seven bytes must be buffered before the purge, or late ones would arrive after it and
    // make the count nonzero.
    ASSERT_TRUE(WaitForBytes(port.Handle, 7));
    SerialPurge(port.Handle, TPurge::Input);
    EXPECT_EQ(PortBytesWaiting(port.Handle), 0);

    ASSERT_TRUE(FTerminal.Write("5\n"));
    // Bytes written after a purge still arrive, so the purge dropped only what was already there.
    EXPECT_EQ(ReadUntil(port.Handle, 2), "5\n");
    ASSERT_TRUE(FTerminal.Write("6\n"));
    ASSERT_TRUE(WaitForBytes(port.Handle, 2));
    SerialPurge(port.Handle, TPurge::InputAndOutput);
    EXPECT_EQ(PortBytesWaiting(port.Handle), 0);
}

// The missing path fails at the open itself with ENOENT; the plain file opens but fails the
// terminal settings call with ENOTTY, so SerialOpen must close the descriptor it already holds,
// which the count at the end of each case checks.
TEST_F(SerialPortTest, FailedOpenNamesTheCallAndLeavesNothingOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plainFile = dir.filePath(QStringLiteral("notaport"));
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        QString Path;
        QString Call;
        int Error;
        QString Cause;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("ttyUSB9")), QStringLiteral("CreateFile"), ENOENT,
         "No such file or directory"},
        {plainFile, QStringLiteral("GetCommState"), ENOTTY, "Inappropriate ioctl for device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const int before = OpenDescriptorCount();
        try {
            // SerialClose only runs if the open wrongly succeeded; the failure is then recorded
            // and the handle is not leaked.
            SerialClose(SerialOpen(c.Path));
            ADD_FAILURE() << "opened";
        } catch (const ESysError& e) {
            EXPECT_EQ(e.Call(), c.Call);
            EXPECT_EQ(e.Error(), c.Error);
            // The message is built as the call, " error: ", the number, then in brackets the cause
            // text and the path.
            EXPECT_EQ(e.Message(), c.Call + QStringLiteral(" error: ") + QString::number(c.Error) +
                                       " (" + c.Cause + ": " + c.Path + ")");
        }
        EXPECT_EQ(OpenDescriptorCount(), before);
    }
    // The texts the user sees: the call and number first, then why and where.
    EXPECT_EQ(ESysError(QStringLiteral("CreateFile"), 16, "/dev/ttyUSB0").Message(),
              QStringLiteral("CreateFile error: 16 (Device or resource busy: /dev/ttyUSB0)"));
    // Without a path the bracket holds only the cause text, with no ": path" part.
    EXPECT_EQ(ESysError(QStringLiteral("GetCommState"), 25).Message(),
              QStringLiteral("GetCommState error: 25 (Inappropriate ioctl for device)"));
}

TEST_F(SerialPortTest, HeldPortIsRefusedUntilClosed) {
    TComHandle first = SerialOpen(FTerminal.SlavePath());
    // Counted after the first open, so the refused second open must leave the count exactly here.
    const int before = OpenDescriptorCount();
    try {
        SerialClose(SerialOpen(FTerminal.SlavePath()));
        ADD_FAILURE() << "a held port opened twice";
    } catch (const ESysError& e) {
        // Busy, whether the exclusive terminal or the lock (which also
        // stops root) refused it.
        EXPECT_EQ(e.Call(), QStringLiteral("CreateFile"));
        EXPECT_EQ(e.Error(), EBUSY);
        EXPECT_EQ(e.Message(),
                  "CreateFile error: 16 (Device or resource busy: " + FTerminal.SlavePath() + ")");
    }
    EXPECT_EQ(OpenDescriptorCount(), before);

    // The refused open left the holder working.
    ASSERT_TRUE(FTerminal.Write("1\n"));
    EXPECT_EQ(ReadUntil(first, 2), "1\n");

    // Once the holder closes, the same path opens again, so the refusal lasted only while the port
    // was held.
    SerialClose(first);
    TOpenPort again(FTerminal.SlavePath());
    EXPECT_TRUE(again.Handle.IsValid());
}

TEST_F(SerialPortTest, WaitEndsWhenBytesArrive) {
    TOpenPort port(FTerminal.SlavePath());
    // Nothing written yet, so a 10 ms wait ends as TimedOut.
    EXPECT_EQ(SerialWait(port.Handle, 10), TSerialWait::TimedOut);
    ASSERT_TRUE(FTerminal.Write("7"));
    // Far longer than the test may take: a wait that missed the byte would
    // show as TimedOut.
    EXPECT_EQ(SerialWait(port.Handle, 60000), TSerialWait::Readable);
}

TEST_F(SerialPortTest, AWaitWithoutLimitEndsAtBytesOrAHangUp) {
    TComHandle handle = SerialOpen(FTerminal.SlavePath());
    auto bytes =
        std::async(std::launch::async, [&] { return SerialWait(handle, SerialWaitForever); });
    ASSERT_TRUE(FTerminal.Write("7"));
    ASSERT_EQ(bytes.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(bytes.get(), TSerialWait::Readable);
    char buffer[8];
    // Reading the single byte empties the buffer, so the next wait can only end through the
    // hang-up.
    ASSERT_EQ(SerialRead(handle, buffer, sizeof buffer), 1);

    // The device goes while the wait sleeps: reported at once, not after a
    // time.
    auto hangUp =
        std::async(std::launch::async, [&] { return SerialWait(handle, SerialWaitForever); });
    // Closing the master hangs up the slave, which the sleeping wait must report as Lost.
    FTerminal.CloseMaster();
    ASSERT_EQ(hangUp.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(hangUp.get(), TSerialWait::Lost);
    SerialClose(handle);
}

TEST_F(SerialPortTest, CancelEndsWaitPromptlyAndOnlyOnce) {
    TOpenPort port(FTerminal.SlavePath());
    auto waiting = std::async(std::launch::async, [&] { return SerialWait(port.Handle, 120000); });
    // Yield only gives the waiter a chance to start sleeping; the second half shows that a cancel
    // arriving first ends the wait too, so the outcome holds either way.
    std::this_thread::yield();
    SerialCancel(port.Handle);
    ASSERT_EQ(waiting.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(waiting.get(), TSerialWait::Cancelled);
    // The cancel was used up by the wait it ended.
    EXPECT_EQ(SerialWait(port.Handle, 10), TSerialWait::TimedOut);

    // A cancel that comes before the wait still ends it.
    SerialCancel(port.Handle);
    // The cancel above stays pending until this wait takes it.
    auto late = std::async(std::launch::async, [&] { return SerialWait(port.Handle, 120000); });
    ASSERT_EQ(late.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(late.get(), TSerialWait::Cancelled);
}

TEST_F(SerialPortTest, HangUpIsReportedWithoutSpinning) {
    TComHandle handle = SerialOpen(FTerminal.SlavePath());
    ASSERT_TRUE(FTerminal.Write("45.6"));
    // The four bytes are buffered before the hang-up, so the loop below must read them before the
    // wait reports the loss.
    ASSERT_TRUE(WaitForBytes(handle, 4));
    FTerminal.CloseMaster();

    // The read loop's view: nothing more to read, and the wait says why.
    TPortState state = TPortState::Open;
    int reports = 0;
    const auto until = Clock::now() + Deadline;
    while (state == TPortState::Open && Clock::now() < until) {
        char buffer[64];
        // Buffered bytes are drained first; SerialWait is reached only once a read returns
        // nothing.
        if (SerialRead(handle, buffer, sizeof buffer) > 0) continue;
        if (SerialWait(handle) == TSerialWait::Lost) {
            state = TPortState::Lost;
            ++reports;
        }
    }
    ASSERT_EQ(state, TPortState::Lost);
    // The loop leaves at the first Lost, so a count of one shows the hang-up ended one wait.
    EXPECT_EQ(reports, 1);

    char buffer[64];
    // After a hang-up these may be negative as well as zero, so only "not positive" is checked.
    EXPECT_LE(PortBytesWaiting(handle), 0);
    EXPECT_LE(SerialRead(handle, buffer, sizeof buffer), 0);

    // Every later wait of the lost port sleeps, with a time limit or
    // without, and the cancel that stops the read thread still ends it.
    for (const int limitMs : {60000, SerialWaitForever}) {
        SCOPED_TRACE(limitMs);
        std::promise<TSerialWait> woke;
        std::thread waiter([&] {
            ::pthread_setname_np(::pthread_self(), "lost-wait");
            woke.set_value(SerialWait(handle, limitMs, TPortState::Lost));
        });
        std::future<TSerialWait> result = woke.get_future();
        EXPECT_TRUE(WaitForThreadWait(
            "lost-wait", [](const TThreadWait& wait) { return wait.OnPort(); }, Deadline))
            << "the wait on the lost port does not sleep";
        // Still pending while the thread sleeps, so the wait did not return by itself.
        EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
        SerialCancel(handle);
        ASSERT_EQ(result.wait_for(Deadline), std::future_status::ready);
        EXPECT_EQ(result.get(), TSerialWait::Cancelled);
        waiter.join();
    }

    const int before = OpenDescriptorCount();
    SerialClose(handle);
    // Closing the lost handle still releases two descriptors.
    EXPECT_EQ(OpenDescriptorCount(), before - 2);
}
