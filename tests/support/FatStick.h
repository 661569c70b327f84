#pragma once

// A FAT stick as a shooter plugs one in, where the machine lets a test mount
// one: an image formatted by mkfs.vfat and mounted through FUSE (fusefat),
// with FAT's own limits (no hard links, no unnamed files, times in steps of
// two seconds). Header only, on Qt Core, for the core test programs too.
// Beside it, TPlayedFatStick plays one to the writes (TFileSystem), counts
// what they make and can go away under them.
#include <gtest/gtest.h>

#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "platform/core/Files.h"

class TFatStick {
public:
    // Mounts a fresh stick; Mounted() says whether it could be, and why not.
    TFatStick() {
        FWhyNot = Mount();
        FMounted = FWhyNot.empty();
    }
    ~TFatStick() {
        if (FMounted && FIn) Unmount();
    }
    TFatStick(const TFatStick&) = delete;
    TFatStick& operator=(const TFatStick&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& WhyNot() const { return FWhyNot; }
    // The stick's root folder, without a final "/": a fixed mount point,
    // which stays (empty, on the disk beneath) while the stick is out.
    const QString& Path() const { return FMount; }

    // Pulls the stick out (unmounts it); true when it is out.
    bool Pull() {
        FIn = !Unmount();
        return !FIn;
    }
    // Plugs it back in at the same place; true when it is in.
    bool PlugBack() {
        FIn = Attach();
        return FIn;
    }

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
        if (!Attach()) return "fusefat could not mount the image";
        FIn = true;
        return {};
    }

    bool Attach() {
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        // Without -f, fusefat returns once the file system is mounted.
        if (!Run(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"),
                           FRoot.filePath(QStringLiteral("stick.img")), FMount}))
            return false;
        struct statfs fs {};
        constexpr long FuseMagic = 0x65735546;
        return ::statfs(QFile::encodeName(FMount).constData(), &fs) == 0 && fs.f_type == FuseMagic;
    }

    bool Unmount() {
        QString fusermount = Tool(QStringLiteral("fusermount"));
        if (fusermount.isEmpty()) fusermount = Tool(QStringLiteral("fusermount3"));
        // A file still open keeps it busy for a moment.
        for (int i = 0; i < 50; ++i) {
            if (fusermount.isEmpty() ? Run(Tool(QStringLiteral("umount")), {FMount})
                                     : Run(fusermount, {QStringLiteral("-u"), FMount}))
                return true;
            ::usleep(100 * 1000);
        }
        ADD_FAILURE() << "the FAT image stays mounted at " << FMount.toStdString();
        return false;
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
    bool FIn = false;
    std::string FWhyNot;
};

// FAT or exFAT through FUSE as the writes meet it: no unnamed files, no
// links, no rename that refuses to replace, no locks, no owners. It counts
// the files the writes make and remove, and can go away under a writer, as
// a stick pulled or a FUSE daemon killed and mounted again: at a new
// file's sync (its bytes all written) or half-way through its bytes. Gone,
// every call that reaches it fails with EIO, the removal of what the write
// made too, until it is back.
class TPlayedFatStick : public TFileSystem {
public:
    enum TGo { Never, AtSync, MidWrite };

    void GoAt(TGo go) { FGo = go; }
    bool Gone() const { return FGone; }
    void Back() { FGone = false; }
    // Files made (a temporary file, a mark, a new file) and removed.
    int Made() const { return FMade.load(); }
    int Removed() const { return FRemoved.load(); }

    int OpenUnnamed(const char*, mode_t) const override { return Refused(EOPNOTSUPP); }
    int Lock(int, int) const override { return Refused(ENOLCK); }
    int Link(const char*, const char*, int) const override { return Refused(FGone ? EIO : EPERM); }
    int RenameNoReplace(const char*, const char*) const override {
        return Refused(FGone ? EIO : EINVAL);
    }
    int ChangeOwner(int, uid_t, gid_t) const override { return Refused(EPERM); }
    int ChangeMode(int, mode_t) const override { return Refused(EPERM); }
    int CreateExclusive(const char* name, mode_t mode) const override {
        if (FGone) return Refused(EIO);
        const int fd = TFileSystem::CreateExclusive(name, mode);
        if (fd >= 0) ++FMade;
        return fd;
    }
    ssize_t Write(int fd, const void* bytes, std::size_t size) const override {
        if (FGone) return Refused(EIO);
        if (FGo != MidWrite || size < 1000) return TFileSystem::Write(fd, bytes, size);
        TFileSystem::Write(fd, bytes, size / 2);
        GoNow();
        return Refused(EIO);
    }
    int SyncFile(int fd) const override {
        if (FGone) return Refused(EIO);
        if (FGo != AtSync) return TFileSystem::SyncFile(fd);
        GoNow();
        return Refused(EIO);
    }
    int SyncFolder(int fd) const override {
        return FGone ? Refused(EIO) : TFileSystem::SyncFolder(fd);
    }
    int Rename(const char* from, const char* to) const override {
        return FGone ? Refused(EIO) : TFileSystem::Rename(from, to);
    }
    int Remove(const char* name) const override {
        if (FGone) return Refused(EIO);
        const int result = TFileSystem::Remove(name);
        if (result == 0) ++FRemoved;
        return result;
    }

private:
    static int Refused(int error) {
        errno = error;
        return -1;
    }
    void GoNow() const {
        FGo = Never;
        FGone = true;
    }
    mutable std::atomic<TGo> FGo{Never};
    mutable std::atomic<bool> FGone{false};
    mutable std::atomic<int> FMade{0};
    mutable std::atomic<int> FRemoved{0};
};
