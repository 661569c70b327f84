#include "platform/ui/Signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

namespace {

int PipeFds[2] = {-1, -1};

// Requests seen by the signal handler; the second one ends the program.
std::atomic<int> Requests{0};

std::atomic<const std::atomic<std::int64_t>*> LossCount{nullptr};
// Fixed buffers: the signal handler may read them at any moment.
char LossPrefix[128] = {};
char LossSuffix[128] = {};

// The program's connection to the X server, -1 without one (offscreen).
std::atomic<int> WindowSystemFd{-1};

std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}

// Async-signal-safe: write(2) and plain memory only.
void WriteAll(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(STDERR_FILENO, text, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        text += done;
        size -= std::size_t(done);
    }
}

void SayLoss() {
    const std::atomic<std::int64_t>* count = LossCount.load();
    if (!count) return;
    // Nothing lost, nothing to say.
    std::int64_t value = count->load();
    if (value <= 0) return;
    char digits[24];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && at > 0);
    WriteAll(LossPrefix, std::strlen(LossPrefix));
    WriteAll(digits + at, sizeof digits - at);
    WriteAll(LossSuffix, std::strlen(LossSuffix));
    WriteAll("\n", 1);
}

void FindWindowSystemConnection() {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    // Qt's X11 platform has loaded libxcb; the program itself does not link
    // it, so its one function needed here is looked up where it is.
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!xcb) return;
    using TFileDescriptorOf = int (*)(xcb_connection_t*);
    if (auto fileDescriptorOf =
            reinterpret_cast<TFileDescriptorOf>(::dlsym(xcb, "xcb_get_file_descriptor")))
        WindowSystemFd.store(fileDescriptorOf(x11->connection()));
    ::dlclose(xcb);
#endif
}

long MillisecondsSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Async-signal-safe: the window goes before anything that could block.
// A process ends only once all its threads have, and one the kernel holds
// (a write to a frozen file system) keeps it, its connection to the X
// server and so its window, for as long as the kernel holds it. So the
// connection is shut: the server then destroys the program's windows. The
// server's own end of the connection reads as ended once it has; that is
// waited for, briefly.
void TakeWindowsAway() {
    constexpr long ServerDeadlineMs = 2000;
    const int fd = WindowSystemFd.exchange(-1);
    if (fd < 0) return;
    ::shutdown(fd, SHUT_WR);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    char ignored[512];
    for (;;) {
        const long left = ServerDeadlineMs - MillisecondsSince(start);
        if (left <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        // Events the server sent before it saw the end go unread.
        const ssize_t got = ::recv(fd, ignored, sizeof ignored, MSG_DONTWAIT);
        if (got == 0) break;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    }
    ::shutdown(fd, SHUT_RDWR);
}

// Only async-signal-safe calls here: the first request wakes the main
// thread; a second one ends the program where it stands, saying what that
// loses.
extern "C" void OnSignal(int signal) {
    const int saved = errno;
    if (Requests.fetch_add(1) >= 1) {
        TakeWindowsAway();
        SayLoss();
        ::_exit(128 + signal);
    }
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(PipeFds[1], &byte, 1);
    errno = saved;
}

void Drain() {
    char bytes[64];
    bool requested = false;
    while (::read(PipeFds[0], bytes, sizeof bytes) > 0) requested = true;
    if (!requested) return;
    if (const std::function<void()> handler = Handler()) handler();
}

void CopyText(char (&to)[128], const char* from) {
    to[0] = '\0';
    if (from) std::strncat(to, from, sizeof to - 1);
}

}  // namespace

void OnTerminationRequest(std::function<void()> handler) {
    // Without a handler nobody waits for a request: counting starts anew.
    if (!handler) Requests.store(0);
    Handler() = std::move(handler);
    if (PipeFds[0] >= 0) return;
    FindWindowSystemConnection();
    if (::pipe2(PipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;

    // Parented to the application, so it goes with it.
    auto* notifier =
        new QSocketNotifier(PipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { Drain(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Neither signal interrupts the handler of the other.
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void SetLossNotice(const std::atomic<std::int64_t>* count, const char* prefix, const char* suffix) {
    // Unregistered while the texts change, so a signal never reads half of
    // one.
    LossCount.store(nullptr);
    if (!count) return;
    CopyText(LossPrefix, prefix);
    CopyText(LossSuffix, suffix);
    LossCount.store(count);
}

void EndAtOnce() {
    TakeWindowsAway();
    SayLoss();
    ::_exit(EXIT_FAILURE);
}
