#include "platform/ble/BleWorkers.h"

#include <exception>

#include <pthread.h>

#include <QString>

#include "platform/core/StandardError.h"

namespace {

// The last stop of a worker thread: the link's steps report their own
// failures in the status line, so what arrives here is a fault of the
// program. Say so rather than end the program or pass over it.
void RunReporting(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        PrintStandardError(QStringLiteral("Bluetooth LE worker failed: ") +
                           QString::fromUtf8(e.what()));
    } catch (...) {
        PrintStandardError(QStringLiteral("Bluetooth LE worker failed"));
    }
}

}  // namespace

TBleWorkers::TBleWorkers(std::shared_ptr<TBleClock> clock) : FClock(std::move(clock)) {
    if (!FClock) FClock = BleClock();
}

TBleWorkers::~TBleWorkers() {
    CancelAndJoin();
}

void TBleWorkers::Start(std::function<void()> work) {
    if (!work) return;
    std::lock_guard<std::mutex> lock(FMutex);
    if (FCancelled) return;
    if (FIdle > 0) {
        // A thread that waits takes it; counted off here, so the next piece
        // of work finds that thread taken.
        --FIdle;
        FWork.push_back(std::move(work));
        FWake.notify_one();
    } else {
        // The new thread waits for this lock before it runs anything.
        FThreads.emplace_back([this, work = std::move(work)]() mutable { Serve(std::move(work)); });
        ++FThreadsStarted;
    }
    ++FRunning;
}

void TBleWorkers::Serve(std::function<void()> work) {
    // Named, so that top, strace and a debugger tell it from Qt's threads.
    ::pthread_setname_np(::pthread_self(), "ble-worker");
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        lock.unlock();
        RunReporting(work);
        work = nullptr;  // what it captured goes now, not when the next comes
        lock.lock();
        --FRunning;
        if (FCancelled && FWork.empty()) return;
        ++FIdle;
        // Work promised to this thread runs even after a cancel, as it would
        // have on a thread of its own.
        FWake.wait(lock, [this] { return !FWork.empty() || FCancelled; });
        if (FWork.empty()) {
            --FIdle;
            return;
        }
        work = std::move(FWork.front());
        FWork.pop_front();
    }
}

bool TBleWorkers::Sleep(std::int64_t ms) {
    return FClock->Sleep(ms, [this] { return Cancelled(); });
}

void TBleWorkers::CancelAndJoin() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FCancelled = true;
        threads.swap(FThreads);
    }
    FWake.notify_all();
    FClock->Poke();
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
}

int TBleWorkers::Running() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRunning;
}

int TBleWorkers::ThreadsStarted() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FThreadsStarted;
}
