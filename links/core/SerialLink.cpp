#include "links/core/SerialLink.h"

#include <algorithm>
#include <array>
#include <string>

#include <pthread.h>

#include "links/core/ReceivedLineQueue.h"
#include "series/core/NumberText.h"

namespace {

// The largest chunk one pass reads.
constexpr std::ptrdiff_t ReadChunk = 4096;
// How long the thread waits before it tries again after a read that failed
// on a port that still looks ready: a device in that state must not make it
// spin.
constexpr int RetryWaitMs = 10;

// What the list shows for a line the device never finished (the port was
// closed or hung up in the middle of it): a log line, so that the cut
// fragment is seen but never taken for a shot.
QString UnfinishedLogLine(const std::wstring& fragment) {
    return QLatin1String(LogLinePrefix) + QStringLiteral("unfinished line: ") +
           QString::fromStdWString(fragment);
}

}  // namespace

TSerialLink::TSerialLink(TReceivedLineQueue& lines) : FLines(lines) {}

TSerialLink::~TSerialLink() {
    Close();
}

void TSerialLink::Open(const QString& path) {
    if (FHandle.IsValid()) return;
    FHandle = SerialOpen(path);
}

void TSerialLink::Close() {
    StopReading();
    if (!FHandle.IsValid()) return;
    SerialClose(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
}

void TSerialLink::StartReading(TPortLost portLost) {
    if (FReadThread.joinable() || !FHandle.IsValid()) return;
    TSerialReaderTicket ticket(FStops, FStops->load());
    FReadThread =
        std::jthread([this, ticket, portLost = std::move(portLost)](std::stop_token stop) mutable {
            SerialReadThread(stop, std::move(ticket), std::move(portLost));
        });
}

void TSerialLink::StopReading() {
    FStops->fetch_add(1);
    if (!FReadThread.joinable()) return;
    // The stop ends a wait for room in the queue; the cancel ends a wait on
    // the port.
    FReadThread.request_stop();
    SerialCancel(FHandle);
    FReadThread.join();
    FReadThread = std::jthread();
}

void TSerialLink::SerialReadThread(std::stop_token stop, TSerialReaderTicket ticket,
                                   TPortLost portLost) {
    // Named, so that top, strace and a debugger tell it from Qt's threads.
    ::pthread_setname_np(::pthread_self(), "serial-read");
    const TComHandle port = FHandle;
    std::array<char, ReadChunk> buffer{};
    TPortState state = TPortState::Open;
    // The port reported a hang-up; it is taken as lost once a read finds
    // nothing more in it.
    bool hangUpSeen = false;

    while (!stop.stop_requested()) {
        if (state == TPortState::Lost) {
            // Nothing comes from a lost port any more: the thread sleeps
            // until it is stopped, and the stop queues what is left.
            SerialWait(port, SerialWaitForever, TPortState::Lost);
            continue;
        }
        // With the backlog full the device waits in the port's buffers until
        // the drain has taken lines.
        const TByteRoom room = FLines.WaitForRoom(stop);
        if (room.Bytes == 0) break;

        // Read without asking first how much is waiting: a read also takes
        // bytes the driver has not yet counted as waiting.
        const std::ptrdiff_t got =
            SerialRead(port, buffer.data(), std::min(ReadChunk, std::ptrdiff_t(room.Bytes)));
        if (got > 0) {
            FLines.PushBytes(room, buffer.data(), std::size_t(got));
            continue;
        }

        if (hangUpSeen) {
            // Everything the port still gave after its hang-up has been read:
            // the owner closes the port once, as the user's CLOSE does. Lines
            // already queued stay queued; the backlog and the unfinished line
            // are handed over when this thread stops.
            state = TPortState::Lost;
            if (portLost) portLost(ticket, SerialLossCause(port));
            continue;
        }

        // Nothing to read: sleep until bytes come, the port goes or a stop is
        // asked. The time limit lets the wait look after the device node now
        // and then.
        const bool failed = got < 0;
        const TSerialWait woke = SerialWait(port, failed ? RetryWaitMs : TSerialLink::NodeCheckMs);
        if (woke == TSerialWait::Lost) {
            // Not lost yet: bytes sent just before the hang-up may still be
            // there, and the next pass reads them first.
            hangUpSeen = true;
        } else if (failed && woke == TSerialWait::Readable) {
            SerialWait(port, RetryWaitMs, TPortState::Lost);
        }
    }

    // The stop: the backlog becomes lines whatever the queue's bound (the
    // close works them off), then the line the device never ended (a CLOSE,
    // a hang-up or the program's end cut it off) is listed as a log line,
    // never as a shot.
    const std::wstring rest = FLines.EndBytes();
    if (!rest.empty()) FLines.Push(TReceivedLine(UnfinishedLogLine(rest), true));
}
