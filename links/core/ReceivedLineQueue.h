#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "links/core/LineCutter.h"

// One entry of the received-line queue: a line a link received (a
// chronograph line, handed to the line processor) or a log line (appended to
// the shot list as it stands, never read as a value). Both kinds travel
// through one queue so that the list shows them in the order they came.
struct TReceivedLine {
    // Implicit, so a link queues a received text as it is.
    TReceivedLine(QString text, bool log = false) : Text(std::move(text)), Log(log) {}

    QString Text;
    bool Log = false;
};

// Lines are cut from the serial port's bytes only while the queue holds
// fewer than ReceivedLinesBound lines (and whole when the reader stops). A
// full queue is a few tenths of a second of work for the main thread (the
// close works it off in one go), and far more than a serial chronograph sends
// in that time.
inline constexpr std::size_t ReceivedLinesBound = 1024;
// Bytes of the serial port that wait for room in the queue (its backlog): at
// most this many, about what a serial driver buffers, some thousands of
// chronograph lines. A hang-up throws away what the driver buffers; the
// backlog outlives it.
inline constexpr std::size_t ReceivedBytesBound = 64 * 1024;

// Room in the serial backlog as the reader found it before a read (see
// TReceivedLineQueue::WaitForRoom).
struct TByteRoom {
    std::size_t Bytes = 0;  // how many bytes the backlog takes; 0 when stopped
};

// The received-line queue: the links put lines in on their threads, the main
// thread takes them out in arrival order. It owns its lock, its lines and the
// serial port's bytes on their way to lines: the backlog and the cutter of
// the line the device has not finished yet. Every byte of the port is cut by
// that one cutter, under the lock, whenever the queue has room: when bytes
// come, when lines are taken and when the queue is cleared. So the serial
// reader waits only while the backlog is full, until taking lines has made
// room in it. Nothing that goes in is dropped but by Clear (CLEAR's).
//
// The queue never calls into the main thread itself: whenever lines go into
// an empty queue, except in Take, it calls the wake-up it was given (after
// its lock is released), so one wake-up is on its way whenever lines wait.
// The taker goes on until the queue is empty or wakes itself again for what
// it left.
//
// Threads: every member function may be called from any thread.
class TReceivedLineQueue {
public:
    explicit TReceivedLineQueue(std::function<void()> wake);
    TReceivedLineQueue(const TReceivedLineQueue&) = delete;
    TReceivedLineQueue& operator=(const TReceivedLineQueue&) = delete;

    // ---- Producers.
    // Queues a line behind the lines before it. Never waits, whatever the queue holds: the
    // Bluetooth LE link and the log push on the main thread.
    void Push(TReceivedLine line);

    // ---- The serial read thread.
    // Before a read: waits while the backlog is full, until taking lines has
    // brought it down to half its bound, or a stop is requested. Returns the
    // room for the read (no bytes when stopped).
    TByteRoom WaitForRoom(std::stop_token stop);
    // Bytes read with `room`, at most room.Bytes: into the backlog, which is
    // cut into lines as far as the queue has room.
    void PushBytes(const TByteRoom& room, const char* data, std::size_t size);
    // When the reader stops: the backlog is cut whole, whatever the bound
    // (the close works the lines off), and the line the device never
    // finished is handed out and forgotten.
    std::wstring EndBytes();

    // ---- Taker (the main thread).
    // Moves up to `count` lines from the front into `lines` (replacing what
    // it held), cuts the backlog into the room that leaves, and returns
    // whether lines remain.
    bool Take(std::vector<TReceivedLine>& lines, std::size_t count);

    // ---- Resets (the main thread).
    // Empties the queue; the lines waiting are lost. The serial bytes not
    // yet cut stay, as bytes in the driver would: they become lines in the
    // room the clear made, and the unfinished line goes on.
    void Clear();

    std::size_t Size() const;
    bool Empty() const { return Size() == 0; }

private:
    // Cuts the backlog into the room the queue has (all of it when
    // `whole`), with the lock held. Returns whether lines went into an
    // empty queue. Wakes the reader when the backlog has come down to half.
    bool CutBacklog(bool whole = false);
    std::size_t BacklogSize() const { return FBacklog.size() - FBacklogStart; }

    const std::function<void()> FWake;
    mutable std::mutex FReceivedLinesMutex;
    std::deque<TReceivedLine> FReceivedLines;

    // The serial port's bytes not yet cut, oldest first from FBacklogStart.
    std::string FBacklog;
    std::size_t FBacklogStart = 0;
    TLineCutter FCutter;
    // Signalled when the backlog comes down to half its bound: the serial
    // read thread waits on it while the backlog is full.
    std::condition_variable_any FBacklogRoom;
};
