#include "platform/core/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdio.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/core/Exception.h"

bool FileExists(const QString& path) {
    return QFileInfo::exists(path);
}

namespace {

// The longest part of the target's name that goes into the temporary
// file's name, in bytes: the whole name must stay within NAME_MAX (255).
constexpr qsizetype TemporaryNameStem = 200;
// A temporary name is ".<name>.tarvex-<random><check>.part": the random
// part, and a check of the name and the random part, both letters and
// digits. Only this program gives such names, so the start-up sweep can
// tell its own leftovers from a user's hidden files of a similar shape.
constexpr int TemporaryNameRandom = 12;
constexpr int TemporaryNameCheck = 4;
const QByteArray TemporaryNameMark(".tarvex-");
const QByteArray TemporaryNameEnd(".part");
// Tries before giving up on a free temporary name; with 62^12 names a
// second try is already unheard of.
constexpr int TemporaryNameTries = 100;

const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QByteArray RandomText(int length) {
    QByteArray text(length, '\0');
    for (char& c : text) c = Letters[QRandomGenerator::system()->bounded(62)];
    return text;
}

// The check of a temporary name: FNV-1a over the target's name and the
// random part, written in letters and digits.
QByteArray NameCheck(const char* stem, std::size_t stemLength, const char* random) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](const char* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            hash ^= static_cast<unsigned char>(bytes[i]);
            hash *= 1099511628211ull;
        }
    };
    add(stem, stemLength);
    add("/", 1);
    add(random, std::size_t(TemporaryNameRandom));
    QByteArray check(TemporaryNameCheck, '\0');
    for (char& c : check) {
        c = Letters[hash % 62];
        hash /= 62;
    }
    return check;
}

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// True for a name TTemporaryFile gives, its check included.
bool IsTemporaryName(const char* name) {
    const std::size_t length = std::strlen(name);
    const std::size_t tail = std::size_t(TemporaryNameMark.size()) +
                             std::size_t(TemporaryNameRandom + TemporaryNameCheck) +
                             std::size_t(TemporaryNameEnd.size());
    if (length < tail + 2 || name[0] != '.') return false;
    const char* mark = name + length - tail;
    if (std::memcmp(mark, TemporaryNameMark.constData(), std::size_t(TemporaryNameMark.size())) !=
            0 ||
        std::memcmp(name + length - TemporaryNameEnd.size(), TemporaryNameEnd.constData(),
                    std::size_t(TemporaryNameEnd.size())) != 0)
        return false;
    const char* random = mark + TemporaryNameMark.size();
    if (!std::all_of(random, random + TemporaryNameRandom + TemporaryNameCheck, IsLetterOrDigit))
        return false;
    return NameCheck(name + 1, std::size_t(mark - name - 1), random) ==
           QByteArray(random + TemporaryNameRandom, TemporaryNameCheck);
}

// ".<stem>.tarvex-<random><check>.part", the folder part of target before it.
QByteArray TemporaryName(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray stem = (slash < 0 ? target : target.mid(slash + 1)).left(TemporaryNameStem);
    const QByteArray random = RandomText(TemporaryNameRandom);
    return folder + '.' + stem + TemporaryNameMark + random +
           NameCheck(stem.constData(), std::size_t(stem.size()), random.constData()) +
           TemporaryNameEnd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- The calls a file system may refuse
//
// Tests play a file system that lacks some of them (FAT and exFAT through
// FUSE: no unnamed files, no hard links, no no-replace rename, no owner;
// NFS without its lock service: no locks) by refusing them here with the
// error such a file system gives.

std::atomic<unsigned> Refusals{0};

bool RefusedForTesting(unsigned refusal, int error) {
    if ((Refusals.load() & refusal) == 0) return false;
    errno = error;
    return true;
}

int OpenUnnamedFile(const char* folder, mode_t mode) {
    if (RefusedForTesting(RefuseUnnamedFiles, EOPNOTSUPP)) return -1;
    return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int Lock(int fd, int how) {
    if (RefusedForTesting(RefuseLocks, ENOLCK)) return -1;
    int result;
    do {
        result = ::flock(fd, how);
    } while (result != 0 && errno == EINTR);
    return result;
}

int LinkAt(const char* from, const char* to, int flags) {
    if (RefusedForTesting(RefuseLinks, EPERM)) return -1;
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int RenameNoReplace(const char* from, const char* to) {
    if (RefusedForTesting(RefuseNoReplaceRename, EINVAL)) return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int ChangeOwner(int fd, uid_t owner, gid_t group) {
    if (RefusedForTesting(RefuseOwnerAndMode, ENOSYS)) return -1;
    return ::fchown(fd, owner, group);
}

int ChangeMode(int fd, mode_t mode) {
    if (RefusedForTesting(RefuseOwnerAndMode, ENOSYS)) return -1;
    return ::fchmod(fd, mode);
}

int SyncFolder(int fd) {
    if (RefusedForTesting(FailFolderSync, EIO)) return -1;
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The file system has no such call, or does not let this process make it:
// a lock, a link or a no-replace rename is then done without, another way.
bool NotSupported(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL ||
           error == ENOLCK || error == EPERM;
}

// File systems (by device) found to have neither hard links nor the
// no-replace rename: a new file there is written in place at once, not
// first to a temporary file that cannot be given its name.
std::mutex WithoutLinksMutex;
std::vector<dev_t> WithoutLinks;

bool KnownWithoutLinks(dev_t device) {
    const std::lock_guard<std::mutex> lock(WithoutLinksMutex);
    return std::find(WithoutLinks.begin(), WithoutLinks.end(), device) != WithoutLinks.end();
}

void RememberWithoutLinks(dev_t device) {
    const std::lock_guard<std::mutex> lock(WithoutLinksMutex);
    if (std::find(WithoutLinks.begin(), WithoutLinks.end(), device) == WithoutLinks.end())
        WithoutLinks.push_back(device);
}

// An unnamed file is given its name through its /proc entry, which needs
// no privilege; without /proc every temporary file is named from the start.
bool CanNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// The rename or link that placed a file reaches the disk with its folder.
// A file system that cannot sync a folder (no such operation, or a folder
// this process may write but not open) keeps the name as well as it can;
// any other failure raises, as the file's own sync does, so the save
// counts as failed and is tried again.
void SyncFolderOf(const QString& filePath, const QString& reportPath) {
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        if (errno == EACCES || errno == EPERM) return;
        throw ESysError(QStringLiteral("open"), errno, reportPath);
    }
    const int result = SyncFolder(folderFd);
    const int error = errno;
    ::close(folderFd);
    if (result == 0 || error == EINVAL || error == EROFS || error == EOPNOTSUPP ||
        error == ENOTSUP || error == ENOSYS)
        return;
    throw ESysError(QStringLiteral("fsync"), error, reportPath);
}

// Removes the name when it still names the file `placed`.
void RemoveIfStill(const QByteArray& name, const struct stat& placed) {
    struct stat named {};
    if (::lstat(name.constData(), &named) == 0 && SameFile(named, placed))
        ::unlink(name.constData());
}

// A temporary file for target, open for writing and gone again unless
// Placed says that it now has its final name.
//
// Where the file system allows it the file has no name while it is
// written (O_TMPFILE), so a writer killed meanwhile leaves nothing behind.
// Elsewhere, and for the moment between naming and renaming it for a
// replacement, it has a hidden name that only this program gives (see
// TemporaryName). Its writer holds an exclusive lock on it from before it
// has any name until it is placed or removed, and the lock ends with the
// writer's process, so a named temporary file that nobody holds is one a
// killed writer left: RemoveStaleTemporaryFiles takes those away, also
// while another copy of the program is writing its own. Where the file
// system refuses locks the file is written all the same, unlocked; the
// sweep cannot prove such a file stale there and leaves it.
class TTemporaryFile {
public:
    TTemporaryFile(const QByteArray& target, const QString& path) : FTarget(target), FPath(path) {}
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile() { Discard(); }

    int Fd() const { return FFd; }

    // Opens an unnamed file in the target's folder; false where the file
    // system has none.
    bool OpenUnnamed(mode_t mode) {
        if (!CanNameUnnamedFiles()) return false;
        const qsizetype slash = FTarget.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : FTarget.left(slash + 1);
        FFd = OpenUnnamedFile(folder.constData(), mode);
        if (FFd < 0) return false;
        // Nobody else can have it yet: the lock cannot be taken from it.
        Lock(FFd, LOCK_EX);
        return true;
    }

    // Creates the file under a temporary name, exclusively, and locks it
    // where the file system has locks.
    void OpenNamed(mode_t mode) {
        for (int tries = 0; tries < TemporaryNameTries; ++tries) {
            const QByteArray name = TemporaryName(FTarget);
            // O_EXCL with O_CREAT never follows a link at the name: whatever
            // is there, the open fails and another name is tried.
            const int fd = ::open(name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                throw ESysError(QStringLiteral("open"), errno, FPath);
            }
            FFd = fd;
            FName = name;
            if (Lock(fd, LOCK_EX) != 0 && !NotSupported(errno)) Fail("flock");
            // Between the open and the lock a sweep may have taken the
            // file for a stale one and removed it: the name must still be
            // this file's once the lock is held, else another is tried.
            struct stat opened {};
            struct stat named {};
            if (::fstat(fd, &opened) != 0) Fail("fstat");
            if (::lstat(name.constData(), &named) == 0 && SameFile(opened, named)) return;
            // The name is no longer this file's: nothing of it to remove.
            FName.clear();
            Close();
        }
        throw ESysError(QStringLiteral("open"), EEXIST, FPath);
    }

    // The bytes, flushed to the disk; the file stays open, and locked,
    // until it is placed or discarded.
    void Write(const QByteArray& bytes) {
        if (!WriteAll(FFd, bytes)) Fail("write");
        if (::fsync(FFd) != 0) Fail("fsync");
    }

    // The owner and mode of the file it replaces, as far as the file system
    // keeps them: one that keeps none (FAT, exFAT) or a process that may
    // not give a file away is no reason to fail.
    void KeepOwnerAndMode(const struct stat& existing) {
        // The owner first: changing it may clear set-id bits that the mode
        // then puts back.
        if (ChangeOwner(FFd, existing.st_uid, existing.st_gid) != 0 && !NotSupported(errno))
            Fail("fchown");
        if (ChangeMode(FFd, existing.st_mode & 07777) != 0 && !NotSupported(errno)) Fail("fchmod");
    }

    // Gives the unnamed file a temporary name, for a rename to put it in
    // place; false, with the file discarded, where the file system cannot
    // name it.
    bool NameUnnamed() {
        for (int tries = 0; tries < TemporaryNameTries; ++tries) {
            const QByteArray name = TemporaryName(FTarget);
            if (LinkUnnamed(name)) {
                FName = name;
                return true;
            }
            if (errno != EEXIST) break;
        }
        Discard();
        return false;
    }

    enum class TLink { Placed, Taken, Refused };
    // Gives the unnamed file the name target while nothing has that name.
    // Taken changes nothing; Refused discards the file.
    TLink LinkNew() {
        if (LinkUnnamed(FTarget)) {
            Placed();
            return TLink::Placed;
        }
        if (errno == EEXIST) return TLink::Taken;
        Discard();
        return TLink::Refused;
    }

    const QByteArray& Name() const { return FName; }

    // Removes the file and raises the failed call's error.
    [[noreturn]] void Fail(const char* call) {
        const int error = errno;
        Discard();
        throw ESysError(QString::fromLatin1(call), error, FPath);
    }

    // The file now has its final name (and, after a link, keeps its
    // temporary one until Discard). Closing it ends the lock.
    void Placed() {
        ::fstat(FFd, &FPlacedAs);
        FPlaced = true;
    }
    // The placed file, as it was when placed.
    const struct stat& PlacedAs() const { return FPlacedAs; }

    // The temporary name goes (unless it became the final one), then the
    // file is closed.
    void Discard() {
        // The name goes while the lock is held, so that no sweep can take
        // a name that is about to be reused.
        if (!FName.isEmpty() && !(FPlaced && FRenamed)) ::unlink(FName.constData());
        FName.clear();
        Close();
    }

    // The temporary name is now the final one.
    void Renamed() {
        Placed();
        FRenamed = true;
    }

    static bool WriteAll(int fd, const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += n;
        }
        return true;
    }

private:
    bool LinkUnnamed(const QByteArray& name) const {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(FFd);
        return LinkAt(self.constData(), name.constData(), AT_SYMLINK_FOLLOW) == 0;
    }

    void Close() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

    QByteArray FTarget;
    QString FPath;
    QByteArray FName;  // the temporary name, while it has one
    int FFd = -1;
    bool FPlaced = false;
    bool FRenamed = false;
    struct stat FPlacedAs {};
};

// Removes the temporary file `name` in the open folder when its writer is
// gone: a regular file of this user that nobody holds locked. True when it
// went. A file system that refuses the lock gives no proof: the file stays.
bool RemoveWhenStale(int folderFd, const char* name) {
    int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A file that takes the mode of one that cannot be read.
    if (fd < 0 && errno == EACCES)
        fd = ::openat(folderFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Locked, the file is its writer's for good: a writer removes its file
    // or renames it away before it lets go, so a name that still holds the
    // file opened is a stale one.
    struct stat opened {};
    struct stat named {};
    const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       opened.st_uid == ::geteuid() && Lock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       SameFile(opened, named);
    const bool removed = stale && ::unlinkat(folderFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

// Writes a new file at target in place, where the file system has no way
// to give a finished file a name that must be free: the name is created
// exclusively (never following or replacing anything) and the bytes are
// written into it. A failed write removes it again. A writer killed
// mid-write leaves the file with the bytes written so far: a shorter file
// of the first shots, never a wrong one.
bool WriteNewInPlace(const QByteArray& target, const QString& path, const QByteArray& bytes) {
    const int fd =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw ESysError(QStringLiteral("open"), errno, path);
    }
    struct stat created {};
    const char* failed = nullptr;
    if (::fstat(fd, &created) != 0)
        failed = "fstat";
    else if (!TTemporaryFile::WriteAll(fd, bytes))
        failed = "write";
    else if (::fsync(fd) != 0)
        failed = "fsync";
    const int error = errno;
    ::close(fd);
    if (failed) {
        if (created.st_ino != 0) RemoveIfStill(target, created);
        throw ESysError(QString::fromLatin1(failed), error, path);
    }
    try {
        SyncFolderOf(path, path);
    } catch (...) {
        RemoveIfStill(target, created);
        throw;
    }
    return true;
}

// The new file placed by a link or rename reaches the disk with its folder,
// or goes again: a name the disk may lose counts as not saved.
bool FinishNew(const QByteArray& target, const QString& path, const TTemporaryFile& part) {
    try {
        SyncFolderOf(path, path);
    } catch (...) {
        RemoveIfStill(target, part.PlacedAs());
        throw;
    }
    return true;
}

}  // namespace

void WriteFileReplacing(const QString& path, const QByteArray& bytes) {
    WriteFileReplacingIf(path, bytes, {});
}

bool WriteFileReplacingIf(const QString& path, const QByteArray& bytes,
                          const std::function<bool()>& unchanged) {
    // Through a link, the file it names is replaced and the link stays.
    QString targetPath = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists()) targetPath = info.canonicalFilePath();

    const QByteArray target = QFile::encodeName(targetPath);
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Created with the mode it replaces (less the umask), so that a file
    // system that cannot change it later gives nothing wider.
    const mode_t mode = replacing ? (existing.st_mode & 0777) : 0666;

    const auto place = [&](TTemporaryFile& part) {
        // Asked as late as can be: the temporary file is written and synced.
        if (unchanged && !unchanged()) return false;
        if (::rename(part.Name().constData(), target.constData()) != 0) part.Fail("rename");
        part.Renamed();
        part.Discard();
        SyncFolderOf(targetPath, path);
        return true;
    };
    // On any failure the temporary file goes; the file it was to replace stays.
    {
        TTemporaryFile part(target, path);
        if (part.OpenUnnamed(mode)) {
            if (replacing) part.KeepOwnerAndMode(existing);
            part.Write(bytes);
            // No call puts an unnamed file in the place of another: it is
            // named for the moment of the rename, where the file system
            // allows a link; elsewhere it is written again under a name.
            if (part.NameUnnamed()) return place(part);
        }
    }
    TTemporaryFile part(target, path);
    part.OpenNamed(mode);
    if (replacing) part.KeepOwnerAndMode(existing);
    part.Write(bytes);
    return place(part);
}

bool WriteNewFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    // Taken already: no temporary file is worth writing. The final step
    // below decides, since the name may be taken meanwhile.
    struct stat taken {};
    if (::lstat(target.constData(), &taken) == 0) return false;

    struct stat folder {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    const bool knowFolder = ::stat(folderName.constData(), &folder) == 0;
    if (knowFolder && KnownWithoutLinks(folder.st_dev)) return WriteNewInPlace(target, path, bytes);

    {
        TTemporaryFile part(target, path);
        if (part.OpenUnnamed(0666)) {
            part.Write(bytes);
            // A link is made only while the name is free, a dangling link
            // included.
            switch (part.LinkNew()) {
                case TTemporaryFile::TLink::Placed:
                    return FinishNew(target, path, part);
                case TTemporaryFile::TLink::Taken:
                    return false;
                case TTemporaryFile::TLink::Refused:
                    break;
            }
        }
    }
    TTemporaryFile part(target, path);
    part.OpenNamed(0666);
    part.Write(bytes);
    if (RenameNoReplace(part.Name().constData(), target.constData()) == 0) {
        part.Renamed();
        return FinishNew(target, path, part);
    }
    if (errno == EEXIST) return false;
    if (!NotSupported(errno)) part.Fail("rename");
    // A file system without the no-replace rename: a hard link is made
    // only while the name is free, then the temporary name goes.
    if (LinkAt(part.Name().constData(), target.constData(), 0) == 0) {
        part.Placed();
        part.Discard();
        return FinishNew(target, path, part);
    }
    if (errno == EEXIST) return false;
    if (!NotSupported(errno)) part.Fail("link");
    // Neither (FAT, exFAT): the file is written in place under its name.
    part.Discard();
    if (knowFolder) RememberWithoutLinks(folder.st_dev);
    return WriteNewInPlace(target, path, bytes);
}

int RemoveStaleTemporaryFiles(const QString& folder) {
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 0;
    DIR* entries = ::fdopendir(folderFd);
    if (!entries) {
        ::close(folderFd);
        return 0;
    }
    // The names first: removing while reading the folder could skip some.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(entries)) {
        if (IsTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const QByteArray& name : names)
        if (RemoveWhenStale(folderFd, name.constData())) ++removed;
    ::closedir(entries);
    return removed;
}

QString TemporaryFileNameFor(const QString& path) {
    return QFile::decodeName(TemporaryName(QFile::encodeName(path)));
}

void SetFileSystemRefusalsForTesting(unsigned refusals) {
    Refusals.store(refusals);
}

TFileRead ReadWholeFile(const QString& path, std::int64_t maxBytes) {
    TFileRead read;
    const auto failed = [&](TFileReadProblem problem, const char* call, int error) {
        read.Bytes.clear();
        read.Problem = problem;
        read.Call = QString::fromLatin1(call);
        read.Error = error;
        return read;
    };

    // Non-blocking, so that a named pipe chosen in a dialog cannot hang the
    // window; only a regular file is read at all.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(TFileReadProblem::CannotOpen, "open", errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(TFileReadProblem::CannotRead, "fstat", error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed(TFileReadProblem::NotAFile, "", 0);
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        return failed(TFileReadProblem::TooLarge, "", 0);
    }

    // The file may grow while it is read: never take more than the bound.
    QByteArray& bytes = read.Bytes;
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > maxBytes) {
                ::close(fd);
                return failed(TFileReadProblem::TooLarge, "", 0);
            }
            bytes.resize(qsizetype(std::min<std::int64_t>(done * 2 + 4096, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return failed(TFileReadProblem::CannotRead, "read", error);
        }
        if (n == 0) break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    return read;
}
