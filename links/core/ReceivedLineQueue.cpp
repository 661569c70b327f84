#include "links/core/ReceivedLineQueue.h"

#include <algorithm>
#include <iterator>

TReceivedLineQueue::TReceivedLineQueue(std::function<void()> wake) : FWake(std::move(wake)) {}

void TReceivedLineQueue::Push(TReceivedLine line) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(FReceivedLinesMutex);
        wasEmpty = FReceivedLines.empty();
        FReceivedLines.push_back(std::move(line));
    }
    // A queue that holds lines already has a wake-up on its way that has not
    // yet taken them.
    if (wasEmpty && FWake) FWake();
}

TByteRoom TReceivedLineQueue::WaitForRoom(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(FReceivedLinesMutex);
    // Waiting for half the backlog, not for one free byte, lets the reader
    // take a good chunk at a time instead of a line per wake-up.
    if (BacklogSize() >= ReceivedBytesBound)
        FBacklogRoom.wait(lock, stop, [this] { return BacklogSize() <= ReceivedBytesBound / 2; });
    if (stop.stop_requested()) return {};
    return {ReceivedBytesBound - BacklogSize()};
}

void TReceivedLineQueue::PushBytes(const TByteRoom& room, const char* data, std::size_t size) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FReceivedLinesMutex);
        // What was read before keeps its place ahead: the backlog compacts
        // only once its cut front is as large as what it holds.
        if (FBacklogStart > 0 && FBacklogStart >= BacklogSize()) {
            FBacklog.erase(0, FBacklogStart);
            FBacklogStart = 0;
        }
        FBacklog.append(data, std::min(size, room.Bytes));
        wake = CutBacklog();
    }
    if (wake && FWake) FWake();
}

std::wstring TReceivedLineQueue::EndBytes() {
    std::wstring rest;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FReceivedLinesMutex);
        wake = CutBacklog(true);
        rest = FCutter.TakeUnfinished();
    }
    if (wake && FWake) FWake();
    return rest;
}

bool TReceivedLineQueue::CutBacklog(bool whole) {
    const std::size_t before = BacklogSize();
    const bool wasEmpty = FReceivedLines.empty();
    if (before > 0) {
        const std::size_t room = whole ? before
                                 : FReceivedLines.size() >= ReceivedLinesBound
                                     ? 0
                                     : ReceivedLinesBound - FReceivedLines.size();
        std::vector<std::wstring> lines;
        FBacklogStart += FCutter.Feed(FBacklog.data() + FBacklogStart, before, lines, room);
        for (std::wstring& line : lines) FReceivedLines.push_back(QString::fromStdWString(line));
        if (FBacklogStart == FBacklog.size()) {
            FBacklog.clear();
            FBacklogStart = 0;
        }
    }
    // The reader waits for half the backlog; waking it at every line before
    // that would only put it back to sleep.
    if (before > ReceivedBytesBound / 2 && BacklogSize() <= ReceivedBytesBound / 2)
        FBacklogRoom.notify_all();
    return wasEmpty && !FReceivedLines.empty();
}

bool TReceivedLineQueue::Take(std::vector<TReceivedLine>& lines, std::size_t count) {
    lines.clear();
    std::lock_guard<std::mutex> lock(FReceivedLinesMutex);
    const std::size_t n = std::min(count, FReceivedLines.size());
    const auto end = FReceivedLines.begin() + std::ptrdiff_t(n);
    lines.assign(std::make_move_iterator(FReceivedLines.begin()), std::make_move_iterator(end));
    FReceivedLines.erase(FReceivedLines.begin(), end);
    // The taker itself goes on with what this cuts: no wake-up needed.
    CutBacklog();
    return !FReceivedLines.empty();
}

void TReceivedLineQueue::Clear() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FReceivedLinesMutex);
        FReceivedLines.clear();
        wake = CutBacklog();
    }
    if (wake && FWake) FWake();
}

std::size_t TReceivedLineQueue::Size() const {
    std::lock_guard<std::mutex> lock(FReceivedLinesMutex);
    return FReceivedLines.size();
}
