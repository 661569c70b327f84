#pragma once

// The serial read thread as the kernel sees it, for tests that wait for a
// state the thread has reached (asleep on the port, asleep for room in the
// queue) instead of counting its wake-ups over a time.
#include <chrono>
#include <thread>

#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include "platform/serial/SerialPort.h"

// What a thread is doing: its state letter ('S' asleep in a wait, 'R'
// running), the system call it is in (-1 when running or unknown) and the
// call's first arguments.
struct TThreadWait {
    char State = '?';
    long Call = -1;
    QList<qulonglong> Arguments;

    bool Asleep() const { return State == 'S'; }
    // Asleep on the port: a poll, with its time limit in ms (-1: none; the
    // limit is known only where the plain poll call exists).
    bool OnPort(int* limitMs = nullptr) const {
#ifdef SYS_poll
        if (Asleep() && Call == SYS_poll && Arguments.size() > 2) {
            if (limitMs) *limitMs = int(Arguments[2] & 0xFFFFFFFFu);
            return true;
        }
#endif
        if (limitMs) *limitMs = -1;
        return Asleep() && Call == SYS_ppoll;
    }
    // Asleep on a condition variable (a lock taken by another thread waits
    // with a plain FUTEX_WAIT, a condition variable with FUTEX_WAIT_BITSET).
    bool OnCondition() const {
        return Asleep() && Call == SYS_futex && Arguments.size() > 1 &&
               (Arguments[1] & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET;
    }
};

// The folder under /proc/self/task of the thread that calls itself `name`;
// empty when there is none.
inline QString ThreadTask(const QByteArray& name = "serial-read") {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return tasks.filePath(id);
    }
    return {};
}

inline TThreadWait ThreadWait(const QString& task) {
    TThreadWait wait;
    QFile stat(task + QStringLiteral("/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size()) wait.State = text.at(close + 2);
    }
    QFile call(task + QStringLiteral("/syscall"));
    if (call.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = call.readAll().trimmed().split(' ');
        bool ok = false;
        const long number = fields.value(0).toLong(&ok);
        if (ok) wait.Call = number;
        for (qsizetype i = 1; i < fields.size(); ++i)
            wait.Arguments.append(fields[i].mid(2).toULongLong(nullptr, 16));
    }
    return wait;
}

// Waits until the thread that calls itself `name` exists and is in a wait
// that satisfies `wait`, for at most `deadline`; whether it came to be.
template <class Wait>
bool WaitForThreadWait(const QByteArray& name, Wait wait,
                       std::chrono::steady_clock::duration deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    QString task;
    for (;;) {
        if (task.isEmpty()) task = ThreadTask(name);
        if (!task.isEmpty() && wait(ThreadWait(task))) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The bytes the thread has read so far with read() (the kernel's count), -1
// when it does not say. The read thread reads nothing but the port.
inline qint64 BytesRead(const QString& task) {
    QFile io(task + QStringLiteral("/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The bytes the port's driver holds for reading, -1 when it does not say.
inline int PortBytesWaiting(TComHandle handle) {
    int count = 0;
    return handle.IsValid() && ::ioctl(handle.Fd, FIONREAD, &count) == 0 ? count : -1;
}
