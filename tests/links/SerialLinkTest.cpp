// The serial link and its read thread on a pseudo-terminal, without a form:
// lines as the device sends them, the unfinished line at a stop, a hang-up,
// the backpressure of a full queue, a purge, and the thread's sleep while
// nothing happens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QStringList>

#include "links/core/ReceivedLineQueue.h"
#include "links/core/SerialLink.h"
#include "PseudoTerminal.h"
#include "ReaderThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may take seconds where an idle one takes
// milliseconds. No test waits this long when it passes.
constexpr auto Deadline = 30s;

bool WaitUntil(const std::function<bool()>& done) {
    const auto until = Clock::now() + Deadline;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Waits until the read thread is asleep in a wait that satisfies `wait`.
bool WaitUntilReader(const std::function<bool(const TThreadWait&)>& wait) {
    return WaitForThreadWait("serial-read", wait, Deadline);
}

class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FTerminal.IsValid()) << "no pseudo-terminal";
        FLink.Open(FTerminal.SlavePath());
        ASSERT_TRUE(FLink.IsOpen());
    }

    void StartReading() {
        FLink.StartReading([this](TSerialReaderTicket ticket, const QString& cause) {
            FLostTicket.emplace_back(std::move(ticket));
            FLostCause = cause;
            ++FLost;
        });
        ASSERT_TRUE(FLink.IsReading());
    }

    // Waits until the read thread sleeps on the port with nothing to read.
    bool WaitUntilAsleepOnThePort() {
        return WaitUntilReader([](const TThreadWait& wait) { return wait.OnPort(); });
    }

    // Sends bytes and waits until the thread has read them all and fallen
    // asleep on the port again, so that what it read is in the queue (as
    // lines, in the backlog or as the unfinished line).
    bool SendAndWaitUntilRead(const QByteArray& bytes) {
        QString task;
        if (!WaitUntil([&] { return !(task = ThreadTask()).isEmpty(); })) return false;
        const qint64 before = BytesRead(task);
        if (before < 0 || !FTerminal.Write(bytes)) return false;
        return WaitUntil(
            [&] { return BytesRead(task) >= before + bytes.size() && ThreadWait(task).OnPort(); });
    }

    // Waits until the queue holds `count` lines and takes them all.
    QStringList TakeLines(std::size_t count) {
        QStringList texts;
        std::vector<TReceivedLine> lines;
        WaitUntil([&] {
            FQueue.Take(lines, 64);
            for (const TReceivedLine& line : lines)
                texts.append(line.Log ? QStringLiteral("[log] ") + line.Text : line.Text);
            return std::size_t(texts.size()) >= count;
        });
        return texts;
    }

    TPseudoTerminal FTerminal;
    std::atomic<int> FWakes{0};
    TReceivedLineQueue FQueue{[this] { ++FWakes; }};
    TSerialLink FLink{FQueue};
    std::atomic<int> FLost{0};
    std::vector<TSerialReaderTicket> FLostTicket;
    QString FLostCause;
};

}  // namespace

TEST_F(SerialLinkTest, TheDeviceBytesBecomeLinesInOrder) {
    StartReading();
    struct Case {
        const char* Name;
        std::vector<QByteArray> Writes;
        QStringList Lines;
    };
    const Case cases[] = {
        {"CrLf", {"123.4\r\n"}, {"123.4"}},
        {"SplitOverTwoReads", {"12", "3.4\n"}, {"123.4"}},
        {"TwoLinesInOneRead", {"1\n2\n"}, {"1", "2"}},
        {"EveryLineEnd", {"1\r2\n3\r\n\n"}, {"1", "2", "3", ""}},
        {"CrLfSplit", {"806\r", "\n807\r", "\n"}, {"806", "807"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each part is read on its own before the next is sent.
        for (const QByteArray& bytes : c.Writes) ASSERT_TRUE(SendAndWaitUntilRead(bytes));
        EXPECT_EQ(TakeLines(std::size_t(c.Lines.size())), c.Lines);
    }
    EXPECT_GE(FWakes, 1);
    EXPECT_EQ(FLost, 0);
}

TEST_F(SerialLinkTest, AStopHandsOverTheUnfinishedLineAsALogLine) {
    StartReading();
    ASSERT_TRUE(WaitUntilAsleepOnThePort());
    ASSERT_TRUE(SendAndWaitUntilRead("801\n45.6"));
    EXPECT_EQ(FQueue.Size(), 1u);
    // "45.6" waits in the thread; it is queued before Close returns.
    FLink.Close();
    EXPECT_FALSE(FLink.IsReading());
    EXPECT_FALSE(FLink.IsOpen());
    EXPECT_EQ(TakeLines(2), (QStringList{"801", "[log] LOG: unfinished line: 45.6"}));
    EXPECT_EQ(FLost, 0);
    EXPECT_FALSE(FTerminal.SlaveHeld());
}

TEST_F(SerialLinkTest, AHungUpDeviceIsReportedOnceAndTheThreadWaitsForItsStop) {
    StartReading();
    ASSERT_TRUE(WaitUntilAsleepOnThePort());
    ASSERT_TRUE(SendAndWaitUntilRead("805\n802.5"));
    EXPECT_EQ(FQueue.Size(), 1u);
    FTerminal.CloseMaster();

    ASSERT_TRUE(WaitUntil([&] { return FLost == 1; }));
    ASSERT_EQ(FLostTicket.size(), 1u);
    EXPECT_TRUE(FLostTicket.front().IsCurrent());
    // Reported once, and the thread of the lost port sleeps without a time
    // limit until its stop.
    ASSERT_TRUE(WaitUntilReader([](const TThreadWait& wait) {
        int limitMs = 0;
        return wait.OnPort(&limitMs) && limitMs == -1;
    }));
    EXPECT_EQ(FLost, 1);
    EXPECT_TRUE(FLink.IsReading());
    // The other end of a pseudo-terminal closed: its node went with it, and
    // that is no device taken away.
    EXPECT_EQ(FLostCause, "device hung up");

    // The owner closes the port: the report's ticket goes stale, and the
    // line the hang-up cut off comes out as a log line.
    FLink.Close();
    EXPECT_FALSE(FLostTicket.front().IsCurrent());
    EXPECT_EQ(TakeLines(2), (QStringList{"805", "[log] LOG: unfinished line: 802.5"}));
}

// The read thread sleeps on the port until something happens; its only time
// limit is the look at the device node now and then, never a short one.
TEST_F(SerialLinkTest, AnIdlePortLetsTheThreadSleep) {
    StartReading();
    const auto sleepsLong = [](const TThreadWait& wait) {
        int limitMs = 0;
        return wait.OnPort(&limitMs) && (limitMs < 0 || limitMs > 100);
    };
    ASSERT_TRUE(WaitUntilReader(sleepsLong));

    // Asleep, it still wakes at once for bytes, and sleeps again.
    ASSERT_TRUE(FTerminal.Write("812.3\n"));
    EXPECT_EQ(TakeLines(1), QStringList{"812.3"});
    ASSERT_TRUE(WaitUntilReader(sleepsLong));

    // And for a stop.
    FLink.StopReading();
    EXPECT_FALSE(FLink.IsReading());
}

// A device that sends more lines than the queue holds, faster than anyone
// takes them: the queue fills, the backlog fills, the thread sleeps until
// taking lines makes room and the rest waits in the port. Then every line
// comes, in order.
TEST_F(SerialLinkTest, AFullQueueHoldsTheDeviceBackAndLosesNothing) {
    StartReading();
    constexpr int Lines = 20000;
    QByteArray flood;
    for (int i = 1; i <= Lines; ++i) flood += QByteArray::number(i) + '\n';
    std::atomic<bool> written{false};
    std::thread writer([&] { written = FTerminal.Write(flood); });

    ASSERT_TRUE(WaitUntilReader([&](const TThreadWait& wait) {
        return wait.OnCondition() && PortBytesWaiting(FLink.Handle()) > 0;
    })) << "the thread never came to wait for room";
    EXPECT_EQ(FQueue.Size(), ReceivedLinesBound);

    QStringList taken;
    std::vector<TReceivedLine> lines;
    ASSERT_TRUE(WaitUntil([&] {
        FQueue.Take(lines, 64);
        for (const TReceivedLine& line : lines) taken.append(line.Text);
        EXPECT_LE(FQueue.Size(), ReceivedLinesBound);
        return taken.size() >= Lines;
    })) << "taken "
        << taken.size();
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_EQ(taken.size(), Lines);
    for (int i = 0; i < Lines; ++i) ASSERT_EQ(taken[i], QString::number(i + 1)) << i;
}

// A hang-up throws away what the driver still buffers. A device that sends a
// burst while the main thread is busy (a full queue, automatic saving at
// work) and is unplugged before the drain catches up must lose nothing: the
// thread reads on into the queue's backlog, which outlives the hang-up.
class SerialLinkHangUpTest : public SerialLinkTest {
protected:
    // Fills the queue to its bound, as a drain that has fallen behind leaves
    // it, and returns the lines it holds.
    QStringList FillQueue() {
        QByteArray fill;
        QStringList lines;
        for (std::size_t i = 0; i < ReceivedLinesBound; ++i) {
            fill += "0\n";
            lines.append(QStringLiteral("0"));
        }
        EXPECT_TRUE(FTerminal.Write(fill));
        EXPECT_TRUE(WaitUntil([&] { return FQueue.Size() >= ReceivedLinesBound; }));
        return lines;
    }
};

struct THangUpCase {
    const char* Name;
    std::vector<QByteArray> Writes;  // each well within the driver's buffer
    QStringList Lines;
};

// gtest names a case by its name, not by its bytes.
void PrintTo(const THangUpCase& c, std::ostream* out) {
    *out << c.Name;
}

THangUpCase BurstCase() {
    THangUpCase burst{"ABurstOf3000Lines", {}, {}};
    QByteArray piece;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray line = QByteArray::number(700 + i % 300) + ".5";
        piece += line + "\r\n";
        burst.Lines.append(QString::fromLatin1(line));
        if (piece.size() > 3000) burst.Writes.push_back(std::exchange(piece, QByteArray()));
    }
    burst.Writes.push_back(piece);
    return burst;
}

class SerialLinkHangUpCases : public SerialLinkHangUpTest,
                              public ::testing::WithParamInterface<THangUpCase> {};

TEST_P(SerialLinkHangUpCases, WhatCameBeforeAHangUpIsKeptThoughTheQueueWasFull) {
    const THangUpCase& c = GetParam();
    StartReading();
    QStringList expected = FillQueue();
    for (const QByteArray& bytes : c.Writes) ASSERT_TRUE(SendAndWaitUntilRead(bytes));
    EXPECT_EQ(FQueue.Size(), ReceivedLinesBound);

    FTerminal.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return FLost == 1; }));
    // The owner closes the lost port, as the form does: the thread hands
    // over all it holds.
    FLink.Close();
    expected += c.Lines;
    EXPECT_EQ(TakeLines(std::size_t(expected.size())), expected);
    EXPECT_TRUE(FQueue.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sends, SerialLinkHangUpCases,
    ::testing::Values(THangUpCase{"OneLine", {"812.3\n"}, {"812.3"}}, BurstCase(),
                      THangUpCase{"AFragmentAfterALine",
                                  {"812.3\n80"},
                                  {"812.3", "[log] LOG: unfinished line: 80"}}),
    [](const ::testing::TestParamInfo<THangUpCase>& info) { return std::string(info.param.Name); });
