#pragma once

// The clocks of the process's settings stores (TIniFileStore::For) for one
// scope, the forward clock held still: a file a store saw change stays
// changed "a moment ago" however slow the machine, so a file dated ahead of
// the wall clock stays being written until its time is put back, and a cut
// reading is held until its time shows it at rest. The wall clock runs as
// the system's, so the times SetModifiedTime gives count as they do.
#include <memory>

#include "platform/core/IniFile.h"

class THeldStoreClock {
public:
    THeldStoreClock() { TIniFileStore::UseSharedClock(std::make_shared<const THeld>()); }
    ~THeldStoreClock() { TIniFileStore::UseSharedClock(nullptr); }
    THeldStoreClock(const THeldStoreClock&) = delete;
    THeldStoreClock& operator=(const THeldStoreClock&) = delete;

private:
    class THeld : public TIniClock {
    public:
        qint64 MonotonicNs() const override { return FAt; }

    private:
        // The system's forward clock when held, so stores made before keep
        // their times on one scale.
        const qint64 FAt = TIniClock().MonotonicNs();
    };
};
