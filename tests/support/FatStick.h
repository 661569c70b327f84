#pragma once

// A FAT stick as a shooter plugs one in, where the machine lets a test mount
// one: an image formatted by mkfs.vfat and mounted through FUSE (fusefat),
// with FAT's own limits (no hard links, no unnamed files, times in steps of
// two seconds). Header only, on Qt Core, for the core test programs too.
#include <gtest/gtest.h>

#include <sys/statfs.h>
#include <unistd.h>

#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

class TFatStick {
public:
    // Mounts a fresh stick; Mounted() says whether it could be, and why not.
    TFatStick() {
        FWhyNot = Mount();
        FMounted = FWhyNot.empty();
    }
    ~TFatStick() {
        if (!FMounted) return;
        QString fusermount = Tool(QStringLiteral("fusermount"));
        if (fusermount.isEmpty()) fusermount = Tool(QStringLiteral("fusermount3"));
        // A file still open keeps it busy for a moment.
        for (int i = 0; i < 50; ++i) {
            if (fusermount.isEmpty() ? Run(Tool(QStringLiteral("umount")), {FMount})
                                     : Run(fusermount, {QStringLiteral("-u"), FMount}))
                return;
            ::usleep(100 * 1000);
        }
        ADD_FAILURE() << "the FAT image stays mounted at " << FMount.toStdString();
    }
    TFatStick(const TFatStick&) = delete;
    TFatStick& operator=(const TFatStick&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& WhyNot() const { return FWhyNot; }
    // The stick's root folder, without a final "/".
    const QString& Path() const { return FMount; }

private:
    // Why the stick could not be mounted; empty when it is.
    std::string Mount() {
        if (!FRoot.isValid()) return "no temporary folder";
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        const QString mkfs = Tool(QStringLiteral("mkfs.vfat"));
        if (fusefat.isEmpty() || mkfs.isEmpty()) return "fusefat or mkfs.vfat missing";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened";
        const QString image = FRoot.filePath(QStringLiteral("stick.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024))
            return "no room for the image";
        file.close();
        if (!Run(mkfs, {image})) return "mkfs.vfat failed";
        FMount = FRoot.filePath(QStringLiteral("stick"));
        QDir().mkpath(FMount);
        // Without -f, fusefat returns once the file system is mounted.
        if (!Run(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, FMount}))
            return "fusefat could not mount the image";
        struct statfs fs {};
        constexpr long FuseMagic = 0x65735546;
        if (::statfs(QFile::encodeName(FMount).constData(), &fs) != 0 || fs.f_type != FuseMagic)
            return "the image is not mounted";
        return {};
    }

    static QString Tool(const QString& name) {
        return QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                   QStringLiteral("/bin")});
    }

    static bool Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir FRoot;
    QString FMount;
    bool FMounted = false;
    std::string FWhyNot;
};
