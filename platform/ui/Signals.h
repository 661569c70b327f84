#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Termination requests from outside the program (SIGTERM from a logout or
// `kill`, SIGINT from Ctrl+C in the terminal that started it) turned into a
// call on the main thread, so that the program can close its window in an
// orderly way instead of being ended where it stands.
//
// Contract:
// - Call on the main thread, once the QApplication exists. A later call
//   replaces the handler; a null handler also forgets the requests seen.
// - The signal itself only writes a byte to a pipe; `handler` runs on the
//   main thread from the event loop (also from a modal dialog's loop), once
//   for each request that the loop reads.
// - A second request ends the program at once from the signal itself,
//   whatever the main thread is doing (a close waiting for a stalled
//   folder): the window is taken away first (on X11 the connection to the
//   server is shut, and the server's close of it awaited, up to two
//   seconds), then the loss notice is said, then the process exits with
//   128 + the signal's number. A thread the kernel holds (a write to a
//   frozen file system) keeps the process until the kernel lets it go, but
//   no longer its window.
void OnTerminationRequest(std::function<void()> handler);

// What an end at once loses, said on the standard error before it ends:
// "<prefix><count><suffix>", count read from *count at that moment (any
// thread may change it). Null, or a count of 0: nothing is said. The text is copied; the
// counter must outlive its registration (register null before it goes).
void SetLossNotice(const std::atomic<std::int64_t>* count, const char* prefix, const char* suffix);

// Ends the program at once from the main thread (a second close during a
// close that cannot finish): the window taken away as above, the loss
// notice, then exit status 1.
[[noreturn]] void EndAtOnce();
