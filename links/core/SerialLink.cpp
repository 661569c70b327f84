#include "links/core/SerialLink.h"

#include <algorithm>
#include <array>
#include <string>

#include <pthread.h>

#include "links/core/LineCutter.h"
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

void TSerialLink::PurgeInput() {
    if (!FHandle.IsValid()) return;
    SerialPurge(FHandle, TPurge::Input);
    // After the purge: bytes the thread read before it are dropped with the
    // rest, wherever they wait.
    FPurges.fetch_add(1);
}

std::size_t TSerialLink::QueueRoom(std::size_t wanted) const {
    if (FLines.Discarding()) return wanted;
    const std::size_t queued = FLines.Size();
    return queued >= ReceivedLinesBound ? 0 : std::min(wanted, ReceivedLinesBound - queued);
}

void TSerialLink::SerialReadThread(std::stop_token stop, TSerialReaderTicket ticket,
                                   TPortLost portLost) {
    // Named, so that top, strace and a debugger tell it from Qt's threads.
    ::pthread_setname_np(::pthread_self(), "serial-read");
    const TComHandle port = FHandle;
    TLineCutter cutter;
    std::array<char, ReadChunk> buffer{};
    // Bytes read and not yet queued, oldest first (from heldStart on): what
    // the queue had no room for. The driver drops what it buffers at a
    // hang-up; these stay.
    std::string held;
    std::size_t heldStart = 0;
    const auto heldSize = [&] { return held.size() - heldStart; };
    std::uint64_t purges = FPurges.load();
    const auto dropHeldAfterPurge = [&] {
        const std::uint64_t now = FPurges.load();
        if (now == purges) return;
        purges = now;
        held.clear();
        heldStart = 0;
    };
    // Queues the held bytes that end at most `lines` lines (a line end
    // ends at most one), a chunk per lock, so the taker never waits long.
    const auto handOver = [&](std::size_t lines) {
        std::size_t end = heldStart;
        for (; end < held.size() && lines > 0; ++end)
            if (held[end] == '\n' || held[end] == '\r') --lines;
        // Bytes after the last line end counted end no line.
        if (lines > 0) end = held.size();
        while (heldStart < end) {
            const std::size_t count = std::min(end - heldStart, std::size_t(ReadChunk));
            FLines.PushCut(cutter, held.data() + heldStart, count);
            heldStart += count;
        }
        if (heldStart == held.size() || heldStart >= TSerialLink::HeldBytesLimit) {
            held.erase(0, heldStart);
            heldStart = 0;
        }
    };
    TPortState state = TPortState::Open;
    // The port reported a hang-up; it is taken as lost once a read finds
    // nothing more in it.
    bool hangUpSeen = false;

    while (!stop.stop_requested()) {
        if (state == TPortState::Lost) {
            // Nothing comes from a lost port any more: the thread sleeps
            // until it is stopped, and the stop queues what it holds.
            SerialWait(port, SerialWaitForever, TPortState::Lost);
            continue;
        }
        dropHeldAfterPurge();
        if (heldSize() > 0) handOver(QueueRoom(heldSize()));
        if (heldSize() >= TSerialLink::HeldBytesLimit) {
            // The queue and the store are both full: the device waits in the
            // port's buffers until the drain has worked the queue down.
            if (FLines.WaitForRoom(stop) == 0) break;
            continue;
        }

        // Read without asking first how much is waiting: a read also takes
        // bytes the driver has not yet counted as waiting.
        const std::ptrdiff_t got = SerialRead(
            port, buffer.data(),
            std::min(ReadChunk, std::ptrdiff_t(TSerialLink::HeldBytesLimit - heldSize())));
        if (got > 0) {
            held.append(buffer.data(), std::size_t(got));
            continue;
        }

        if (hangUpSeen) {
            // Everything the port still gave after its hang-up has been read:
            // the owner closes the port once, as the user's CLOSE does. Lines
            // already queued stay queued; the bytes held and the unfinished
            // line are handed over when this thread stops.
            state = TPortState::Lost;
            if (portLost) portLost(ticket, SerialLossCause(port));
            continue;
        }

        // Nothing to read: sleep until bytes come, the port goes or a stop is
        // asked. The time limit lets the wait look after the device node now
        // and then, and for room in the queue while bytes are held.
        const bool failed = got < 0;
        const int waitMs = failed           ? RetryWaitMs
                           : heldSize() > 0 ? TSerialLink::HeldCheckMs
                                            : TSerialLink::NodeCheckMs;
        const TSerialWait woke = SerialWait(port, waitMs);
        if (woke == TSerialWait::Lost) {
            // Not lost yet: bytes sent just before the hang-up may still be
            // there, and the next pass reads them first.
            hangUpSeen = true;
        } else if (failed && woke == TSerialWait::Readable) {
            SerialWait(port, RetryWaitMs, TPortState::Lost);
        }
    }

    // The stop: the bytes held go to the queue whatever its bound (the close
    // works them off), then the line the device never ended (a CLOSE, a
    // hang-up or the program's end cut it off): it is listed as a log line,
    // never as a shot, and not at all while input is discarded.
    dropHeldAfterPurge();
    handOver(heldSize());
    const std::wstring rest = cutter.TakeUnfinished();
    if (!rest.empty()) FLines.Push(TReceivedLine(UnfinishedLogLine(rest), true));
}
