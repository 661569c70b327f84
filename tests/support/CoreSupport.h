#pragma once

// Helpers for every test program, those of the pure cores included: header
// only and built on Qt Core and platform/core alone, so a core test program
// that links its core by itself can use them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QString>
#include <QStringList>

#include "platform/core/FormatFloat.h"

// Sets a file's modification time to the wall clock moved by `seconds`:
// ahead of it (positive) a file is being written as far as its time tells,
// whatever the machine's speed; an hour behind it has been at rest long.
inline void SetModifiedTime(const QString& path, qint64 seconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {now, {time_t(now.tv_sec + seconds), now.tv_nsec | 1}};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Writes the bytes into the file in place and then, when seconds are given,
// dates it that many seconds from now. Until then it bears the time of its
// write, as a file an editor has just written: a reader on another thread
// never meets the new bytes under an older time. A settings file an editor
// leaves cut for a moment is written so.
inline QString WriteTextFileDated(const QString& path, const QByteArray& content,
                                  std::optional<qint64> seconds);

// Writes the bytes into a file, replacing it. Returns the path, or an empty
// path (failing the test) when the file cannot be written whole. A settings
// file (".ini") so written is one the user saved an hour ago, before the
// program looked: its modification time is put back, so the program takes
// it and writes it at once whatever it read before (a file changed a moment
// ago is one an editor may be writing; tests of that set its time
// themselves).
inline QString WriteTextFileDated(const QString& path, const QByteArray& content,
                                  std::optional<qint64> seconds) {
    bool written = false;
    {
        QFile file(path);
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                  file.write(content) == content.size();
    }
    EXPECT_TRUE(written) << "cannot write " << path.toStdString();
    if (written && seconds) SetModifiedTime(path, *seconds);
    return written ? path : QString();
}

inline QString WriteTextFile(const QString& path, const QByteArray& content) {
    return WriteTextFileDated(
        path, content,
        path.endsWith(QStringLiteral(".ini")) ? std::optional<qint64>(-3600) : std::nullopt);
}

// The bytes of a file, nothing when it cannot be read.
inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The shots of a shot file as one text, "812.3 815": its lines trimmed,
// the byte-order mark and blank lines left out; a readable failure.
inline std::string ShotsInFile(const QString& path) {
    QStringList shots;
    for (const QByteArray& line : ReadFileBytes(path).split('\n')) {
        QByteArray value = line.trimmed();
        if (value.startsWith("\xEF\xBB\xBF")) value.remove(0, 3);
        if (!value.isEmpty()) shots.append(QString::fromLatin1(value));
    }
    return shots.join(QLatin1Char(' ')).toStdString();
}

// The decimal separator the program sees for one scope; the system's again
// after it.
class TDecimalSeparatorScope {
public:
    explicit TDecimalSeparatorScope(QChar separator) { SetDecimalSeparatorForTesting(separator); }
    ~TDecimalSeparatorScope() { SetDecimalSeparatorForTesting(QChar()); }
    TDecimalSeparatorScope(const TDecimalSeparatorScope&) = delete;
    TDecimalSeparatorScope& operator=(const TDecimalSeparatorScope&) = delete;
};
