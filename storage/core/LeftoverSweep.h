#pragma once

#include <functional>
#include <memory>
#include <thread>

#include <QString>
#include <QStringList>

// The start-up sweep of the output folders (SweepTemporaryFiles) on a thread
// of its own: a folder on a stick that stalls holds that thread, never the
// window. A writer into one of the folders waits for the sweep first
// (WaitFor), so the sweep never settles a file this program is writing.
// The thread is named "leftover-sweep".
//
// Made and ended on the owner's thread (the window's).
class TLeftoverSweep {
public:
    // What one folder's sweep found (SweepFindings), one line each; the real
    // sweep unless a test puts in its own.
    using TSweepFolder = std::function<QStringList(const QString& folder)>;
    // Runs a step on the owner's thread soon; called from the sweep's thread.
    using TPost = std::function<void(std::function<void()> step)>;

    // Starts sweeping folders in order and returns at once. The findings of
    // each folder that has some go to tell on the owner's thread, never
    // after this object is gone.
    TLeftoverSweep(QStringList folders, TPost post,
                   std::function<void(const QStringList& findings)> tell,
                   TSweepFolder sweep = RealSweep());
    // Returns at once: a sweep its folder still holds ends on its own and
    // tells nothing.
    ~TLeftoverSweep();
    TLeftoverSweep(const TLeftoverSweep&) = delete;
    TLeftoverSweep& operator=(const TLeftoverSweep&) = delete;

    // Blocks until folder is swept when it is one of those the sweep takes
    // (an absolute path, with or without the final "/"): the folders before
    // it in the list too, never those after it. Else returns at once.
    void WaitFor(const QString& folder) const;
    // WaitFor, for a thread that may outlive this object: it returns at
    // once once the object is gone.
    std::function<void(const QString& folder)> Waiter() const;
    bool Done() const;

    static TSweepFolder RealSweep();

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};
