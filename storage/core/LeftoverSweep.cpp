#include "storage/core/LeftoverSweep.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <QDir>

#include "platform/core/Files.h"

namespace {

QString Cleaned(const QString& folder) {
    return QDir::cleanPath(folder);
}

}  // namespace

struct TLeftoverSweep::TShared {
    std::mutex Mutex;
    std::condition_variable Finished;
    bool Done = false;
    // The owner is gone: nothing more is told, and nobody waits.
    bool Orphaned = false;
    QStringList Folders;  // cleaned
    TPost Post;
    std::function<void(const QStringList&)> Tell;
    TSweepFolder Sweep;

    void Wait() {
        std::unique_lock<std::mutex> lock(Mutex);
        Finished.wait(lock, [this] { return Done || Orphaned; });
    }
};

TLeftoverSweep::TSweepFolder TLeftoverSweep::RealSweep() {
    return [](const QString& folder) { return SweepFindings(SweepTemporaryFiles(folder)); };
}

TLeftoverSweep::TLeftoverSweep(QStringList folders, TPost post,
                               std::function<void(const QStringList& findings)> tell,
                               TSweepFolder sweep)
    : FShared(std::make_shared<TShared>()) {
    for (const QString& folder : folders) FShared->Folders.append(Cleaned(folder));
    FShared->Post = std::move(post);
    FShared->Tell = std::move(tell);
    FShared->Sweep = std::move(sweep);
    // The thread holds the shared state, not this object: it may outlive it.
    FThread = std::thread([shared = FShared] {
        for (const QString& folder : shared->Folders) {
            const QStringList findings = shared->Sweep(folder);
            const std::lock_guard<std::mutex> lock(shared->Mutex);
            if (findings.isEmpty() || shared->Orphaned) continue;
            // Posted under the lock, so never after the owner has gone; run
            // on the owner's thread, where the owner ends.
            shared->Post([shared, findings] {
                if (!shared->Orphaned) shared->Tell(findings);
            });
        }
        const std::lock_guard<std::mutex> lock(shared->Mutex);
        shared->Done = true;
        shared->Finished.notify_all();
    });
}

TLeftoverSweep::~TLeftoverSweep() {
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(FShared->Mutex);
        FShared->Orphaned = true;
        done = FShared->Done;
        FShared->Finished.notify_all();
    }
    if (done)
        FThread.join();
    else
        FThread.detach();
}

void TLeftoverSweep::WaitFor(const QString& folder) const {
    if (FShared->Folders.contains(Cleaned(folder))) FShared->Wait();
}

std::function<void()> TLeftoverSweep::Waiter() const {
    return [shared = FShared] { shared->Wait(); };
}

bool TLeftoverSweep::Done() const {
    const std::lock_guard<std::mutex> lock(FShared->Mutex);
    return FShared->Done;
}
