// The received-line queue without a form: order, wake-ups, and the backlog
// of serial bytes that holds the read thread back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QStringList>

#include <pthread.h>

#include "links/core/ReceivedLineQueue.h"
#include "ReaderThread.h"

namespace {

using namespace std::chrono_literals;

constexpr auto Deadline = 20s;

class ReceivedLineQueueTest : public ::testing::Test {
protected:
    // Takes everything waiting, in steps of `step`.
    QStringList TakeAll(std::size_t step = 64) {
        QStringList texts;
        std::vector<TReceivedLine> lines;
        bool more = true;
        while (more) {
            more = FQueue.Take(lines, step);
            for (const TReceivedLine& line : lines) texts.append(line.Text);
            if (lines.empty()) break;
        }
        return texts;
    }

    // Hands bytes over as the serial read thread does: room first, then the
    // bytes read with it.
    void Cut(const QByteArray& bytes) {
        const TByteRoom room = FQueue.WaitForRoom(FStop.get_token());
        ASSERT_GE(room.Bytes, std::size_t(bytes.size()));
        FQueue.PushBytes(room, bytes.constData(), std::size_t(bytes.size()));
    }

    // Fills the queue to its bound and the backlog with `backlog` bytes
    // after that.
    void Fill(std::size_t backlog) {
        const std::size_t lines = ReceivedLinesBound - std::min(FQueue.Size(), ReceivedLinesBound);
        if (lines > 0) Cut(QByteArray(qsizetype(lines), '\n').replace("\n", "0\n"));
        QByteArray rest;
        while (std::size_t(rest.size()) < backlog) rest += "1\n";
        rest.truncate(qsizetype(backlog));
        for (qsizetype at = 0; at < rest.size(); at += 4096) Cut(rest.mid(at, 4096));
        ASSERT_EQ(FQueue.Size(), ReceivedLinesBound);
    }

    std::atomic<int> FWakes{0};
    TReceivedLineQueue FQueue{[this] { ++FWakes; }};
    std::stop_source FStop;
};

}  // namespace

TEST_F(ReceivedLineQueueTest, LinesComeOutInOrderWithOneWakeUpWhileTheyWait) {
    FQueue.Push(QStringLiteral("812.3"));
    FQueue.Push(TReceivedLine(QStringLiteral("LOG: a"), true));
    Cut("799.5\r\n80");
    Cut("1\n\n");
    // Only the first line found the queue empty: a wake-up is on its way
    // for all of them.
    EXPECT_EQ(FWakes, 1);
    EXPECT_EQ(FQueue.Size(), 5u);

    std::vector<TReceivedLine> lines;
    EXPECT_TRUE(FQueue.Take(lines, 2));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text, "812.3");
    EXPECT_FALSE(lines[0].Log);
    EXPECT_EQ(lines[1].Text, "LOG: a");
    EXPECT_TRUE(lines[1].Log);
    EXPECT_EQ(TakeAll(2), (QStringList{"799.5", "801", ""}));
    EXPECT_TRUE(FQueue.Empty());

    // An empty queue hands out nothing; the next line wakes the taker again.
    EXPECT_FALSE(FQueue.Take(lines, 64));
    EXPECT_TRUE(lines.empty());
    Cut("805");
    EXPECT_EQ(FWakes, 1);
    Cut("\n");
    EXPECT_EQ(FWakes, 2);
    EXPECT_EQ(TakeAll(), QStringList{"805"});
}

TEST_F(ReceivedLineQueueTest, ClearKeepsTheUnfinishedLine) {
    Cut("1\n12");
    FQueue.Clear();
    EXPECT_TRUE(FQueue.Empty());
    Cut("3.4\n");
    EXPECT_EQ(TakeAll(), QStringList{"123.4"});
}

// The backlog is cut into lines in the room that taking or clearing makes:
// nothing waits for another byte, and the order holds.
TEST_F(ReceivedLineQueueTest, TheBacklogBecomesLinesAsRoomComes) {
    Fill(0);
    Cut("801\r\n802\r");
    Cut("\n80");
    EXPECT_EQ(FQueue.Size(), ReceivedLinesBound);
    const int wakes = FWakes;
    std::vector<TReceivedLine> lines;
    EXPECT_TRUE(FQueue.Take(lines, 1));
    EXPECT_EQ(lines.front().Text, "0");
    EXPECT_EQ(FQueue.Size(), ReceivedLinesBound);
    // The taker goes on by itself; only lines put into an empty queue by
    // someone else wake it.
    EXPECT_EQ(FWakes, wakes);

    FQueue.Clear();
    EXPECT_EQ(FWakes, wakes + 1);
    EXPECT_EQ(TakeAll(), (QStringList{"802"}));
    Cut("3.4\n");
    EXPECT_EQ(TakeAll(), (QStringList{"803.4"}));
}

// The end of the reader: the backlog is cut whole past the bound, and the
// unfinished line comes out once.
TEST_F(ReceivedLineQueueTest, EndBytesCutsTheWholeBacklog) {
    Fill(0);
    Cut("5\n6\n45.6");
    EXPECT_EQ(FQueue.Size(), ReceivedLinesBound);
    EXPECT_EQ(FQueue.EndBytes(), L"45.6");
    EXPECT_EQ(FQueue.Size(), ReceivedLinesBound + 2);
    EXPECT_TRUE(FQueue.EndBytes().empty());
    const QStringList all = TakeAll();
    EXPECT_EQ(all.mid(all.size() - 2), (QStringList{"5", "6"}));
}

TEST_F(ReceivedLineQueueTest, AFullBacklogHoldsTheReaderUntilHalfIsTaken) {
    EXPECT_EQ(FQueue.WaitForRoom(FStop.get_token()).Bytes, ReceivedBytesBound);
    Fill(ReceivedBytesBound - 1);
    // One byte left.
    EXPECT_EQ(FQueue.WaitForRoom(FStop.get_token()).Bytes, 1u);
    Cut("1");
    // The other links push past the bound; they never wait.
    FQueue.Push(QStringLiteral("a"));
    EXPECT_EQ(FQueue.Size(), ReceivedLinesBound + 1);

    std::promise<std::size_t> found;
    std::future<std::size_t> room = found.get_future();
    std::thread reader([&] {
        ::pthread_setname_np(::pthread_self(), "room-wait");
        found.set_value(FQueue.WaitForRoom(FStop.get_token()).Bytes);
    });
    // The reader is waiting before any line is taken.
    if (!WaitForThreadWait(
            "room-wait", [](const TThreadWait& wait) { return wait.OnCondition(); }, Deadline)) {
        ADD_FAILURE() << "the reader does not wait";
        FStop.request_stop();
        reader.join();
        return;
    }
    // Each line taken cuts one line of the backlog ("1\n", two bytes): just
    // short of half the backlog, the reader still waits.
    std::vector<TReceivedLine> lines;
    const std::size_t half = ReceivedBytesBound / 2 / 2;
    FQueue.Take(lines, 1);
    for (std::size_t taken = 0; taken + 1 < half; taken += lines.size())
        FQueue.Take(lines, std::min<std::size_t>(64, half - 1 - taken));
    EXPECT_EQ(room.wait_for(0s), std::future_status::timeout);
    FQueue.Take(lines, 1);
    ASSERT_EQ(room.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(room.get(), ReceivedBytesBound / 2);
    reader.join();

    // A stop ends the wait with no room.
    Fill(ReceivedBytesBound - FQueue.WaitForRoom(FStop.get_token()).Bytes);
    std::stop_source stop;
    auto stopped =
        std::async(std::launch::async, [&] { return FQueue.WaitForRoom(stop.get_token()).Bytes; });
    stop.request_stop();
    ASSERT_EQ(stopped.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 0u);
}
