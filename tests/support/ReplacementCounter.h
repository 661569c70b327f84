#pragma once

// Counts the times a file is replaced or made (a rename or link onto its
// name, or its creation), from the events of its folder: what a write of
// the settings file costs on a stick whose every sync is slow.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

class TReplacementCounter {
public:
    explicit TReplacementCounter(const QString& path)
        : FName(QFile::encodeName(QFileInfo(path).fileName())),
          FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(FFd, 0) << std::strerror(errno);
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        EXPECT_GE(::inotify_add_watch(FFd, folder.constData(), IN_MOVED_TO | IN_CREATE), 0);
    }
    ~TReplacementCounter() {
        if (FFd >= 0) ::close(FFd);
    }
    TReplacementCounter(const TReplacementCounter&) = delete;
    TReplacementCounter& operator=(const TReplacementCounter&) = delete;

    // The replacements since the last call. The events of a write are
    // queued before the write returns, so none is missed.
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && FName == event->name) ++count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    QByteArray FName;
    int FFd;
};
