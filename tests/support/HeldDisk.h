#pragma once

// A disk for automatic saving whose writes of shot files wait at a gate the
// test holds, as a stick that takes its time over every sync (or stalls);
// the rest is the real disk.

#include <condition_variable>
#include <mutex>

#include <QByteArray>
#include <QString>

#include "storage/core/AutoSaver.h"

class THeldDisk {
public:
    TAutoSaveDisk Disk() {
        TAutoSaveDisk disk = AutoSaveDisk();
        disk.WriteNew = [this, real = disk.WriteNew](const QString& path, const QByteArray& bytes) {
            Hold();
            return real(path, bytes);
        };
        disk.WriteReplacing = [this, real = disk.WriteReplacing](const QString& path,
                                                                 const QByteArray& bytes) {
            Hold();
            real(path, bytes);
        };
        return disk;
    }
    // The writer is inside a held write.
    bool Inside() {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FInside > 0;
    }
    void Release() {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FOpen = true;
        }
        FChanged.notify_all();
    }

private:
    void Hold() {
        std::unique_lock<std::mutex> lock(FMutex);
        ++FInside;
        FChanged.wait(lock, [this] { return FOpen; });
        --FInside;
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FOpen = false;
    int FInside = 0;
};
