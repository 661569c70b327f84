#include "storage/core/LeftoverSweep.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <pthread.h>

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
    // Folders swept so far, in order: a folder is over once its place in
    // Folders is below this.
    qsizetype Swept = 0;
    // The owner is gone: nothing more is told, and nobody waits.
    bool Orphaned = false;
    QStringList Folders;  // cleaned
    TPost Post;
    std::function<void(const QStringList&)> Tell;
    TSweepFolder Sweep;

    // Until folder is swept, when it is one of Folders. Only as long as
    // that folder's own sweep: a stick that stalls later in the list holds
    // no writer into a folder swept before it.
    void WaitFor(const QString& folder) {
        const qsizetype at = Folders.indexOf(Cleaned(folder));
        if (at < 0) return;
        std::unique_lock<std::mutex> lock(Mutex);
        Finished.wait(lock, [this, at] { return Swept > at || Orphaned; });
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
        // A stack of a close that waits says which thread is the sweep.
        ::pthread_setname_np(::pthread_self(), "leftover-sweep");
        for (const QString& folder : shared->Folders) {
            const QStringList findings = shared->Sweep(folder);
            const std::lock_guard<std::mutex> lock(shared->Mutex);
            ++shared->Swept;
            shared->Finished.notify_all();
            if (findings.isEmpty() || shared->Orphaned) continue;
            // Posted under the lock, so never after the owner has gone; run
            // on the owner's thread, where the owner ends.
            shared->Post([shared, findings] {
                if (!shared->Orphaned) shared->Tell(findings);
            });
        }
    });
}

TLeftoverSweep::~TLeftoverSweep() {
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(FShared->Mutex);
        FShared->Orphaned = true;
        done = FShared->Swept == FShared->Folders.size();
        FShared->Finished.notify_all();
    }
    if (done)
        FThread.join();
    else
        FThread.detach();
}

void TLeftoverSweep::WaitFor(const QString& folder) const {
    FShared->WaitFor(folder);
}

std::function<void(const QString& folder)> TLeftoverSweep::Waiter() const {
    return [shared = FShared](const QString& folder) { shared->WaitFor(folder); };
}

bool TLeftoverSweep::Done() const {
    const std::lock_guard<std::mutex> lock(FShared->Mutex);
    return FShared->Swept == FShared->Folders.size();
}
