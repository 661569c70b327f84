/*
 * Finds the running executable and the documents folder, letting tests replace either path through
 * setters. A non-empty override wins over the platform lookup. Every read and write of an override
 * goes through one mutex, so any thread can ask.
 */
#include "platform/core/Paths.h"

#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The paths tests set, read from any thread (the saving worker's too).
std::mutex OverridesMutex;
QString ExecutableOverride;
QString DocumentsOverride;

QString Override(const QString& path) {
    const std::lock_guard<std::mutex> lock(OverridesMutex);
    // The copy is made while the lock is held, so a concurrent set cannot change the string
    // mid-read.
    return path;
}
void SetOverride(QString& path, const QString& value) {
    const std::lock_guard<std::mutex> lock(OverridesMutex);
    path = value;
}
}  // namespace

QString ExecutablePath() {
    if (QString path = Override(ExecutableOverride); !path.isEmpty()) return path;
    QString path = QCoreApplication::applicationFilePath();
    // When Qt gives no path, the /proc/self/exe link names the running binary.
    if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return path;
}

QString DocumentsPath() {
    if (QString path = Override(DocumentsOverride); !path.isEmpty()) return path;
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when no documents location is known.
    if (path.isEmpty()) path = QDir::homePath();
    return path;
}

// An empty path clears the override, since the getters then use the platform lookup again.
void SetExecutablePathForTesting(const QString& path) {
    SetOverride(ExecutableOverride, path);
}
void SetDocumentsPathForTesting(const QString& path) {
    SetOverride(DocumentsOverride, path);
}
