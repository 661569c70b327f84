#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ble/BleClock.h"

// The worker threads of the Bluetooth LE link. Each piece of work runs at
// once on a thread of its own, never behind another: a thread that finished
// its work waits for the next one, and only when none waits is a new thread
// made. A link at rest (a keep-alive write every 5 s) so reuses one thread
// instead of making one per write. CancelAndJoin() stops them all: afterwards
// no worker runs and none can be started.
class TBleWorkers {
public:
    explicit TBleWorkers(std::shared_ptr<TBleClock> clock);
    ~TBleWorkers();  // CancelAndJoin()
    TBleWorkers(const TBleWorkers&) = delete;
    TBleWorkers& operator=(const TBleWorkers&) = delete;

    // Runs work on a waiting thread, or on a new one when none waits. An
    // exception escaping work is swallowed: a worker hands its outcome back
    // through what it queues. Does nothing after CancelAndJoin(). Call on one
    // thread (the main thread).
    void Start(std::function<void()> work);
    // A worker's pause on the layer's clock; false when cancelled meanwhile.
    bool Sleep(std::int64_t ms);
    bool Cancelled() const { return FCancelled.load(); }
    // Wakes every pause and waits for every worker to end; work handed over
    // before the cancel still runs (its pauses and the cancelled backend's
    // calls then end at once). Workers blocked in a backend call must be
    // released by cancelling the backend first.
    void CancelAndJoin();
    // Work started that has not ended yet.
    int Running() const;
    // Threads made so far.
    int ThreadsStarted() const;

private:
    void Serve(std::function<void()> work);

    std::shared_ptr<TBleClock> FClock;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    // Set under FMutex, read anywhere.
    std::atomic<bool> FCancelled{false};
    // Under FMutex: work not ended yet, threads waiting that no work is
    // promised to, work promised to a waiting thread, and every thread made.
    int FRunning = 0;
    int FIdle = 0;
    int FThreadsStarted = 0;
    std::deque<std::function<void()>> FWork;
    std::vector<std::thread> FThreads;
};
