#include "platform/core/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/core/Exception.h"
#include "platform/core/ScopeGuard.h"

bool FileExists(const QString& path) {
    return QFileInfo::exists(path);
}

QString TFolderSyncFailure::Message() const {
    return ESysError(Call, Error, Path).Message();
}

namespace {

// ---- Temporary names
//
// ".<name>.tarvex-<random>-<writer>-<check>.part": the target's name (cut
// to TemporaryNameStem bytes), a random part, the writer (a hash of the
// machine and of its boot and process-id space, the process id and the
// process's start time) and a check of all of them, in letters and digits.
// Only this program gives such names, so the sweep can tell its own
// leftovers from a user's hidden files of a similar shape, and the writer
// part lets it prove a leftover stale where no lock can. The mark of a file
// written in place under its own name ends in ".inplace" instead. Names of
// earlier versions have no writer part (".<name>.tarvex-<random><check>.part")
// and are still recognised.

// The longest part of the target's name in a temporary name, in bytes: the
// whole name must stay within NAME_MAX (255).
constexpr qsizetype TemporaryNameStem = 160;
constexpr int TemporaryNameRandom = 12;
constexpr int TemporaryNameCheck = 4;
constexpr int HostHashLength = 6;  // each of the machine's and the boot's
const QByteArray TemporaryNameMark(".tarvex-");
const QByteArray PartEnd(".part");
const QByteArray InPlaceEnd(".inplace");
// Tries before giving up on a free temporary name; with 62^12 names a
// second try is already unheard of.
constexpr int TemporaryNameTries = 100;
// The bytes of one write into a file written in place: a page, which a
// FUSE file system takes as one request.
constexpr qsizetype InPlacePage = 4096;

const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QByteArray RandomText(int length) {
    QByteArray text(length, '\0');
    for (char& c : text) c = Letters[QRandomGenerator::system()->bounded(62)];
    return text;
}

std::uint64_t Fnv1a(const QByteArray& bytes, std::uint64_t hash = 14695981039346656037ull) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

QByteArray InLetters(std::uint64_t hash, int length) {
    QByteArray text(length, '\0');
    for (char& c : text) {
        c = Letters[hash % 62];
        hash /= 62;
    }
    return text;
}

// The check of a temporary name: over the target's name and everything
// between the mark and the check.
QByteArray NameCheck(const QByteArray& stem, const QByteArray& middle) {
    return InLetters(Fnv1a(middle, Fnv1a(stem + '/')), TemporaryNameCheck);
}

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool AllOf(const QByteArray& text, bool (*test)(char)) {
    return std::all_of(text.begin(), text.end(), test);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A small file of the system read whole (/proc files have no size).
QByteArray ReadSmallFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray bytes;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || bytes.size() > 65536) break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

// When the process pid started, in clock ticks after the boot; nothing
// when it does not exist or cannot be seen.
std::optional<std::uint64_t> StartTimeOf(qint64 pid) {
    const QByteArray stat =
        ReadSmallFile(("/proc/" + QByteArray::number(pid) + "/stat").constData());
    // The name in parentheses may hold blanks: the fields after it count.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 22, the start time, is the 20th after the name.
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const std::uint64_t start = fields[19].toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(start) : std::nullopt;
}

// This machine, this boot and process-id space, and when it booted.
struct TSelf {
    QByteArray Machine;  // HostHashLength letters; empty when unknown
    QByteArray Boot;
    qint64 BootTime = 0;  // seconds since the epoch
};

const TSelf& Self() {
    static const TSelf self = [] {
        TSelf s;
        const QByteArray boot = ReadSmallFile("/proc/sys/kernel/random/boot_id").trimmed();
        char space[128] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", space, sizeof space - 1);
        const QByteArray stat = ReadSmallFile("/proc/stat");
        const qsizetype btime = stat.indexOf("\nbtime ");
        if (boot.isEmpty() || n <= 0 || btime < 0) return s;
        s.Boot = InLetters(Fnv1a(boot + '/' + QByteArray(space, n)), HostHashLength);
        s.BootTime = stat.mid(btime + 7, stat.indexOf('\n', btime + 7) - btime - 7).toLongLong();
        QByteArray machine = ReadSmallFile("/etc/machine-id").trimmed();
        if (machine.isEmpty()) machine = ReadSmallFile("/var/lib/dbus/machine-id").trimmed();
        if (!machine.isEmpty()) s.Machine = InLetters(Fnv1a(machine), HostHashLength);
        return s;
    }();
    return self;
}

// "-<machine><boot>-<pid>-<start>-" for this process; empty where it
// cannot be said. A machine without an id writes zeros for it.
QByteArray WriterPart() {
    const TSelf& self = Self();
    if (self.Boot.isEmpty()) return {};
    const qint64 pid = ::getpid();
    // The process's start time never changes: each thread reads it once
    // (again in a forked child, a process of its own), not for every name.
    thread_local qint64 knownPid = 0;
    thread_local std::optional<std::uint64_t> knownStart;
    if (knownPid != pid || !knownStart) {
        knownStart = StartTimeOf(pid);
        knownPid = pid;
    }
    const std::optional<std::uint64_t> start = knownStart;
    if (!start) return {};
    const QByteArray machine =
        self.Machine.isEmpty() ? QByteArray(HostHashLength, '0') : self.Machine;
    return '-' + machine + self.Boot + '-' + QByteArray::number(pid) + '-' +
           QByteArray::number(qulonglong(*start)) + '-';
}

// A temporary name for target, the folder part of target before it.
QByteArray TemporaryName(const QByteArray& target, const QByteArray& end = PartEnd) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray stem = (slash < 0 ? target : target.mid(slash + 1)).left(TemporaryNameStem);
    const QByteArray middle = RandomText(TemporaryNameRandom) + WriterPart();
    return folder + '.' + stem + TemporaryNameMark + middle + NameCheck(stem, middle) + end;
}

// What a temporary name says.
struct TTemporaryName {
    QByteArray Stem;       // the target's name, maybe cut
    bool InPlace = false;  // ".inplace": the mark of a file written in place
    bool HasWriter = false;
    QByteArray Machine;
    QByteArray Boot;
    qint64 Pid = 0;
    std::uint64_t Start = 0;
};

// The parts of a name this program gives, its check included; nothing for
// any other name.
std::optional<TTemporaryName> ParseTemporaryName(const QByteArray& name) {
    TTemporaryName parsed;
    QByteArray body;
    if (name.endsWith(PartEnd)) {
        body = name.chopped(PartEnd.size());
    } else if (name.endsWith(InPlaceEnd)) {
        body = name.chopped(InPlaceEnd.size());
        parsed.InPlace = true;
    } else {
        return std::nullopt;
    }
    if (!name.startsWith('.') || body.size() < TemporaryNameCheck) return std::nullopt;
    const QByteArray check = body.right(TemporaryNameCheck);
    body.chop(TemporaryNameCheck);
    const qsizetype mark = body.lastIndexOf(TemporaryNameMark);
    if (mark < 2) return std::nullopt;
    parsed.Stem = body.mid(1, mark - 1);
    const QByteArray middle = body.mid(mark + TemporaryNameMark.size());
    if (!AllOf(check, IsLetterOrDigit) || NameCheck(parsed.Stem, middle) != check)
        return std::nullopt;
    const QList<QByteArray> parts = middle.split('-');
    if (parts[0].size() != TemporaryNameRandom || !AllOf(parts[0], IsLetterOrDigit))
        return std::nullopt;
    if (parts.size() == 1) return parsed;
    // "<random>-<machine><boot>-<pid>-<start>-"
    if (parts.size() != 5 || !parts[4].isEmpty() || parts[1].size() != 2 * HostHashLength ||
        !AllOf(parts[1], IsLetterOrDigit) || parts[2].isEmpty() || !AllOf(parts[2], IsDigit) ||
        parts[3].isEmpty() || !AllOf(parts[3], IsDigit))
        return std::nullopt;
    parsed.HasWriter = true;
    parsed.Machine = parts[1].left(HostHashLength);
    parsed.Boot = parts[1].mid(HostHashLength);
    parsed.Pid = parts[2].toLongLong();
    parsed.Start = parts[3].toULongLong();
    return parsed;
}

// The writer named in a temporary name is gone for certain: it ran in
// this boot and process-id space with a process that has ended or whose id
// now belongs to a process started at another time, or on this machine in
// an earlier boot (the file is older than this one). Another machine
// sharing the folder, or one that cannot be told, proves nothing.
bool WriterGone(const TTemporaryName& name, const struct stat& file) {
    const TSelf& self = Self();
    if (!name.HasWriter || self.Boot.isEmpty()) return false;
    if (name.Boot != self.Boot)
        return !self.Machine.isEmpty() && name.Machine == self.Machine &&
               file.st_mtime < self.BootTime;
    if (name.Pid <= 0 || name.Pid > INT32_MAX) return false;
    if (::kill(pid_t(name.Pid), 0) != 0 && errno == ESRCH) return true;
    const std::optional<std::uint64_t> start = StartTimeOf(name.Pid);
    return start && *start != name.Start;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- What a file system lacks
//
// One list: a call that fails with one of these errors is one the file
// system (or, for an owner, this process) does not have, and the write
// goes another way without it. Any other error is a failure.
enum class TCall { OpenUnnamed, Lock, Link, RenameNoReplace, OwnerAndMode, SyncFolder };

bool Lacks(TCall call, int error) {
    if (error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS) return true;
    switch (call) {
        case TCall::OpenUnnamed:
            return error == EISDIR;  // a kernel without O_TMPFILE
        case TCall::Lock:
            return error == ENOLCK;  // NFS without its lock service
        case TCall::Link:
            return error == EPERM;  // FAT, exFAT
        case TCall::RenameNoReplace:
            return error == EINVAL;  // the flag unknown to the file system
        case TCall::OwnerAndMode:
            return error == EPERM;  // a file this process may not give away
        case TCall::SyncFolder:
            return error == EINVAL;  // a folder that cannot be synced
    }
    return false;
}

// An unnamed file is given its name through its /proc entry, which needs
// no privilege; without /proc every temporary file is named from the start.
bool CanNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Removes the name when it still names the file `placed`. False when the
// file may still have it: the folder could not be read, or the name not
// removed (a stick gone).
bool RemoveIfStill(const TFileSystem& fs, const QByteArray& name, const struct stat& placed) {
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0) return errno == ENOENT;
    if (!SameFile(named, placed)) return true;
    return fs.Remove(name.constData()) == 0 || errno == ENOENT;
}

QByteArray FolderPartOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : path.left(slash + 1);
}

// The rename or link that placed a file reaches the disk with its folder.
// A file system that cannot sync a folder, or a folder this process may
// write but not open, keeps the name as well as it can; any other failure
// is said through *failure: the file is whole and in place all the same.
void SyncFolderOf(const TFileSystem& fs, const QByteArray& target, const QString& path,
                  TFolderSyncFailure* failure) {
    const int folderFd =
        ::open(FolderPartOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int result = -1;
    int error = errno;
    if (folderFd >= 0) {
        do {
            result = fs.SyncFolder(folderFd);
        } while (result != 0 && errno == EINTR);
        error = errno;
        ::close(folderFd);
    } else if (error == EACCES || error == EPERM) {
        return;
    }
    if (result == 0 || (folderFd >= 0 && Lacks(TCall::SyncFolder, error))) return;
    if (failure)
        *failure =
            TFolderSyncFailure{QString::fromLatin1(folderFd >= 0 ? "fsync" : "open"), error, path};
}

bool WriteAll(const TFileSystem& fs, int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = fs.Write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

int SyncFile(const TFileSystem& fs, int fd) {
    int result;
    do {
        result = fs.SyncFile(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

enum class TPlaced { Placed, Taken, Lacked };

// A temporary file for target, open for writing, and gone again (with
// everything else the write made) unless it was given its final name.
//
// Where the folder has unnamed files that can be named, the file has no
// name while it is written (O_TMPFILE), so a writer killed meanwhile leaves
// nothing behind. Elsewhere, and for the moment between naming and renaming
// it for a replacement, it has a temporary name (see TemporaryName). Its
// writer holds an exclusive lock on it from before it has any name until it
// is placed or removed where the file system has locks; the lock ends with
// the writer's process, and so does the process the name names: either
// tells the sweep that a named temporary file is a killed writer's.
class TTemporaryFile {
public:
    TTemporaryFile(const TFileSystem& fs, const QByteArray& target, const QString& path)
        : FFs(fs), FTarget(target), FPath(path) {}
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile() { Discard(); }

    // Opens the file: unnamed where the folder's unnamed files can be named
    // (`unnamed` keeps what was learned of that), else under a temporary
    // name. Decided here, before any byte is written.
    void Open(mode_t mode, std::atomic<int>& unnamed) {
        if (unnamed.load() != TFolderNo && CanNameUnnamedFiles()) {
            const int fd = FFs.OpenUnnamed(FolderPartOf(FTarget).constData(), mode);
            if (fd >= 0) {
                FFd = fd;
                FUnnamed = true;
                // Nobody else can have it yet: a refusal is the file system's.
                FFs.Lock(FFd, LOCK_EX);
                if (unnamed.load() == TFolderYes) return;
                // Whether it can be named is tried before any byte: a folder
                // where it cannot is written to a named file at once.
                const bool named = CanBeNamed();
                unnamed.store(named ? TFolderYes : TFolderNo);
                if (named) return;
                Close();
                FUnnamed = false;
            } else if (Lacks(TCall::OpenUnnamed, errno)) {
                unnamed.store(TFolderNo);
            }
            // Any other failure shows again, with its cause, below.
        }
        OpenNamed(mode);
    }

    bool Unnamed() const { return FUnnamed; }

    // The bytes, flushed to the disk; the file stays open, and locked,
    // until it is placed or discarded.
    void Write(const QByteArray& bytes) {
        if (!WriteAll(FFs, FFd, bytes)) Fail("write");
        if (SyncFile(FFs, FFd) != 0) Fail("fsync");
    }

    // The owner and mode of the file it replaces, as far as the file system
    // keeps them: one that keeps none (FAT, exFAT) or a process that may
    // not give a file away is no reason to fail.
    void KeepOwnerAndMode(const struct stat& existing) {
        // The owner first: changing it may clear set-id bits that the mode
        // then puts back.
        if (FFs.ChangeOwner(FFd, existing.st_uid, existing.st_gid) != 0 &&
            !Lacks(TCall::OwnerAndMode, errno))
            Fail("fchown");
        if (FFs.ChangeMode(FFd, existing.st_mode & 07777) != 0 &&
            !Lacks(TCall::OwnerAndMode, errno))
            Fail("fchmod");
    }

    // Gives the unnamed file a temporary name, for a rename to put it in
    // the place of another.
    void NameUnnamed() {
        for (int tries = 0; tries < TemporaryNameTries; ++tries) {
            const QByteArray name = TemporaryName(FTarget);
            if (LinkUnnamed(name) == 0) {
                FName = name;
                return;
            }
            if (errno != EEXIST) Fail("linkat");
        }
        errno = EEXIST;
        Fail("linkat");
    }

    // Puts the file in the place of the file at target.
    void RenameOver() {
        if (FUnnamed) NameUnnamed();
        if (FFs.Rename(FName.constData(), FTarget.constData()) != 0) Fail("rename");
        FName.clear();
    }

    // Gives the file the name target while nothing has it, by the method
    // asked for; Lacked where the file system has not that method.
    TPlaced PlaceNew(TNewFileMethod method) {
        switch (method) {
            case TNewFileMethod::UnnamedLink:
                return Placed(LinkUnnamed(FTarget), "linkat", TCall::Link);
            case TNewFileMethod::NoReplaceRename: {
                const TPlaced placed =
                    Placed(FFs.RenameNoReplace(FName.constData(), FTarget.constData()), "renameat2",
                           TCall::RenameNoReplace);
                if (placed == TPlaced::Placed) FName.clear();
                return placed;
            }
            case TNewFileMethod::Link:
                // The temporary name goes with Discard.
                return Placed(FFs.Link(FName.constData(), FTarget.constData(), 0), "link",
                              TCall::Link);
            case TNewFileMethod::InPlace:
            case TNewFileMethod::Unknown:
                break;
        }
        return TPlaced::Lacked;
    }

    // How a new file can get its name here, tried on the empty named file
    // before any byte is written: a rename without replacing or a link to
    // a fresh temporary name (the file then has that name), else InPlace,
    // with the file discarded.
    TNewFileMethod ProbeNewFileMethod() {
        for (int tries = 0; tries < TemporaryNameTries; ++tries) {
            const QByteArray name = TemporaryName(FTarget);
            if (FFs.RenameNoReplace(FName.constData(), name.constData()) == 0) {
                FName = name;
                return TNewFileMethod::NoReplaceRename;
            }
            if (errno == EEXIST) continue;
            if (!Lacks(TCall::RenameNoReplace, errno)) Fail("renameat2");
            if (FFs.Link(FName.constData(), name.constData(), 0) == 0) {
                FFs.Remove(name.constData());
                return TNewFileMethod::Link;
            }
            if (errno == EEXIST) continue;
            if (!Lacks(TCall::Link, errno)) Fail("link");
            Discard();
            return TNewFileMethod::InPlace;
        }
        errno = EEXIST;
        Fail("renameat2");
    }

    // Where a finished file can be given no name that must be free (FUSE
    // FAT and exFAT: neither links nor the no-replace rename), the name is
    // created exclusively and the bytes written into it, under a mark: a
    // temporary name of its own, held (locked) by the writer, which says
    // how long the file is to be once the file is this writer's. The mark
    // goes once the file is whole and synced. A writer killed meanwhile
    // leaves the mark, and the sweep tells from it what the file holds.
    // False when the name is taken.
    bool WriteInPlace(const QByteArray& bytes) {
        OpenNamed(0600, InPlaceEnd);
        const int fd = FFs.CreateExclusive(FTarget.constData(), 0666);
        if (fd < 0) {
            if (errno == EEXIST) return false;
            Fail("open");
        }
        if (::fstat(fd, &FReservedAs) != 0) FailClosing(fd, "fstat");
        FReserved = FTarget;
        if (!WriteAll(FFs, FFd, QByteArray::number(bytes.size()))) FailClosing(fd, "write");
        // A page at a time, each told once its write returned: what a
        // program ended during a stalled write leaves in the file is known
        // to the page (TInPlaceWatch).
        for (qsizetype done = 0; done < bytes.size();) {
            const qsizetype part = std::min<qsizetype>(InPlacePage, bytes.size() - done);
            if (!WriteAll(FFs, fd, QByteArray::fromRawData(bytes.constData() + done, part)))
                FailClosing(fd, "write");
            done += part;
            TInPlaceWatch::Tell(done);
        }
        if (SyncFile(FFs, fd) != 0) FailClosing(fd, "fsync");
        ::close(fd);
        // Whole: the file stays, its mark goes.
        FReserved.clear();
        Discard();
        return true;
    }

    // Removes the file and raises the failed call's error: ENewFileLeft
    // when the file had its name and keeps it.
    [[noreturn]] void Fail(const char* call) {
        const int error = errno;
        Discard();
        if (FLeft) throw ENewFileLeft(QString::fromLatin1(call), error, FPath);
        throw ESysError(QString::fromLatin1(call), error, FPath);
    }

    // The one clean-up: a name created for this file and not filled goes,
    // then the temporary name (unless it became the final one), and the
    // file is closed. A file that keeps its name (the folder gone
    // meanwhile) keeps its mark too: the sweep then knows it for one
    // written in place, and WriteNewAgain removes the mark (LeftMark).
    void Discard() {
        // The names go while the lock is held, so that no sweep can take
        // a name that is about to be reused.
        if (!FReserved.isEmpty() && !RemoveIfStill(FFs, FReserved, FReservedAs)) FLeft = true;
        FReserved.clear();
        if (FLeft && FName.endsWith(InPlaceEnd))
            FLeftMark = FName;
        else if (!FName.isEmpty())
            FFs.Remove(FName.constData());
        FName.clear();
        Close();
    }

    // The mark a failed write in place left with its file; empty when none.
    const QByteArray& LeftMark() const { return FLeftMark; }

    enum : int { TFolderUnknown = 0, TFolderYes = 1, TFolderNo = 2 };

private:
    // Opens the file under a fresh temporary name, exclusively, and locks
    // it where the file system has locks.
    void OpenNamed(mode_t mode, const QByteArray& end = PartEnd) {
        for (int tries = 0; tries < TemporaryNameTries; ++tries) {
            const QByteArray name = TemporaryName(FTarget, end);
            // O_EXCL with O_CREAT never follows a link at the name: whatever
            // is there, the open fails and another name is tried.
            const int fd = FFs.CreateExclusive(name.constData(), mode);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                throw ESysError(QStringLiteral("open"), errno, FPath);
            }
            FFd = fd;
            FName = name;
            if (FFs.Lock(fd, LOCK_EX) != 0 && !Lacks(TCall::Lock, errno)) Fail("flock");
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
        errno = EEXIST;
        throw ESysError(QStringLiteral("open"), EEXIST, FPath);
    }

    // Whether this folder's unnamed files can be named, tried on a second,
    // empty one (a file once named and unnamed again cannot be named
    // anew): false where it cannot.
    bool CanBeNamed() const {
        const int probe = FFs.OpenUnnamed(FolderPartOf(FTarget).constData(), 0600);
        if (probe < 0) return false;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(probe);
        bool named = false;
        for (int tries = 0; tries < TemporaryNameTries; ++tries) {
            const QByteArray name = TemporaryName(FTarget);
            if (FFs.Link(self.constData(), name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                FFs.Remove(name.constData());
                named = true;
                break;
            }
            if (errno != EEXIST) break;
        }
        ::close(probe);
        return named;
    }

    [[noreturn]] void FailClosing(int fd, const char* call) {
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail(call);
    }

    int LinkUnnamed(const QByteArray& name) const {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(FFd);
        return FFs.Link(self.constData(), name.constData(), AT_SYMLINK_FOLLOW);
    }

    TPlaced Placed(int result, const char* call, TCall kind) {
        if (result == 0) return TPlaced::Placed;
        if (errno == EEXIST) return TPlaced::Taken;
        if (Lacks(kind, errno)) return TPlaced::Lacked;
        // A call that failed otherwise (the folder gone under it) may have
        // named the file all the same.
        const int error = errno;
        FLeft = MayHoldTarget();
        errno = error;
        Fail(call);
    }

    // The target may be this file: it is, or the folder cannot say.
    bool MayHoldTarget() const {
        struct stat named {};
        struct stat own {};
        if (::lstat(FTarget.constData(), &named) != 0) return errno != ENOENT;
        return ::fstat(FFd, &own) != 0 || SameFile(named, own);
    }

    void Close() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

    const TFileSystem& FFs;
    QByteArray FTarget;
    QString FPath;
    QByteArray FName;      // the temporary name, while it has one
    QByteArray FReserved;  // the target, while it is written in place and not whole
    struct stat FReservedAs {};
    int FFd = -1;
    bool FUnnamed = false;
    // The file had its name and keeps it after the failure.
    bool FLeft = false;
    QByteArray FLeftMark;
};

// What the mark of a file written in place says of the file, once its
// writer is gone: nothing when the file is whole, missing or not the
// writer's; else the file is cut, and loses the cut line (a number cut in
// two would read as another one), or goes when no whole line is left.
std::optional<TCutFile> SettleInPlace(const QByteArray& markPath, const QByteArray& target,
                                      qsizetype stemLength) {
    // The length the file was to have, written once the file was the
    // writer's; none: the writer did not get that far.
    bool known = false;
    const qint64 expected = ReadSmallFile(markPath.constData()).toLongLong(&known);
    struct stat named {};
    if (stemLength >= TemporaryNameStem || ::lstat(target.constData(), &named) != 0 ||
        !S_ISREG(named.st_mode))
        return std::nullopt;
    // Without the length, not yet the writer's file unless it is empty, as
    // a writer killed at once leaves it.
    if (!known && named.st_size != 0) return std::nullopt;
    TCutFile cut;
    cut.Path = QFile::decodeName(target);
    cut.Expected = known ? expected : 0;
    QFile file(cut.Path);
    QByteArray bytes;
    if (named.st_size != 0) {
        if (!file.open(QIODevice::ReadWrite)) return std::nullopt;
        bytes = file.readAll();
    }
    // A shot file holds no zero byte: from the first one on, the file's
    // size was recorded and its data was not (FAT pulled mid-write).
    const qsizetype zero = bytes.indexOf('\0');
    // Whole: every byte it was to have, all written.
    if (known && zero < 0 && bytes.size() >= expected) return std::nullopt;
    if (zero >= 0) bytes.truncate(zero);
    const qsizetype end = bytes.lastIndexOf('\n') + 1;
    if (end == 0) {
        file.close();
        if (::unlink(target.constData()) != 0) return std::nullopt;
        return cut;
    }
    if (!file.resize(end) || !file.flush()) return std::nullopt;
    ::fsync(file.handle());
    cut.Kept = end;
    cut.Lines = int(bytes.left(end).count('\n'));
    return cut;
}

// The sweep of one temporary file: true when its writer is gone and it
// went; a file written in place under its mark is then settled (*cut).
bool SweepOne(const TFileSystem& fs, const QByteArray& folder, const QByteArray& entry,
              const TTemporaryName& name, std::optional<TCutFile>* cut) {
    const QByteArray path = folder + entry;
    struct stat named {};
    if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    int fd = -1;
    if (!WriterGone(name, named)) {
        // No proof from the name: a lock is one. Locked, the file is its
        // writer's for good: a writer removes its file or renames it away
        // before it lets go, so a name that still holds the file opened is
        // a stale one.
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // A file that takes the mode of one that cannot be read.
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat opened {};
        struct stat again {};
        const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                           opened.st_uid == ::geteuid() && fs.Lock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           ::lstat(path.constData(), &again) == 0 && SameFile(opened, again);
        if (!stale) {
            ::close(fd);
            return false;
        }
    }
    // The file written in place is settled while its mark is held.
    if (name.InPlace) *cut = SettleInPlace(path, folder + name.Stem, name.Stem.size());
    const bool removed = ::unlink(path.constData()) == 0;
    if (fd >= 0) ::close(fd);
    return removed;
}

}  // namespace

// ---- Watching what a write in place has put in its file

namespace {
thread_local TInPlaceWatch* InnermostWatch = nullptr;
}  // namespace

TInPlaceWatch::TInPlaceWatch(std::function<void(std::int64_t)> inPlace)
    : FInPlace(std::move(inPlace)), FOuter(InnermostWatch) {
    InnermostWatch = this;
}

TInPlaceWatch::~TInPlaceWatch() {
    InnermostWatch = FOuter;
}

void TInPlaceWatch::Tell(std::int64_t bytes) {
    if (InnermostWatch && InnermostWatch->FInPlace) InnermostWatch->FInPlace(bytes);
}

// ---- The calls

const TFileSystem& TFileSystem::Real() {
    static const TFileSystem real;
    return real;
}

int TFileSystem::OpenUnnamed(const char* folder, mode_t mode) const {
    return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int TFileSystem::CreateExclusive(const char* name, mode_t mode) const {
    return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int TFileSystem::Lock(int fd, int how) const {
    int result;
    do {
        result = ::flock(fd, how);
    } while (result != 0 && errno == EINTR);
    return result;
}

int TFileSystem::Link(const char* from, const char* to, int flags) const {
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int TFileSystem::RenameNoReplace(const char* from, const char* to) const {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int TFileSystem::Rename(const char* from, const char* to) const {
    return ::rename(from, to);
}

int TFileSystem::ChangeOwner(int fd, uid_t owner, gid_t group) const {
    return ::fchown(fd, owner, group);
}

int TFileSystem::ChangeMode(int fd, mode_t mode) const {
    return ::fchmod(fd, mode);
}

ssize_t TFileSystem::Write(int fd, const void* bytes, std::size_t size) const {
    return ::write(fd, bytes, size);
}

int TFileSystem::SyncFile(int fd) const {
    return ::fsync(fd);
}

int TFileSystem::SyncFolder(int fd) const {
    return ::fsync(fd);
}

int TFileSystem::Remove(const char* name) const {
    return ::unlink(name);
}

// ---- Writing into a folder

namespace {
QString AbsoluteFolderOf(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}
}  // namespace

struct TLeftNames {
    std::mutex Mutex;
    // The file's name, and its mark.
    std::vector<std::pair<QByteArray, QByteArray>> Marks;
};

TFolder::TFolder(const QString& folder, const TFileSystem& fileSystem)
    : FFolder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())),
      FFs(fileSystem),
      FLeft(std::make_shared<TLeftNames>()) {}

bool TFolder::Learning(const std::function<bool()>& write) {
    bool done = false;
    // A folder whose ways changed under a learned method (another stick
    // at the same place) fails once: the next write learns it anew.
    const TScopeGuard relearn([&] {
        if (done) return;
        FUnnamedFiles.store(0);
        FNewFileMethod.store(int(TNewFileMethod::Unknown));
    });
    const bool result = write();
    done = true;
    return result;
}

bool TFolder::WriteReplacing(const QString& path, const QByteArray& bytes,
                             const std::function<bool()>& unchanged,
                             TFolderSyncFailure* folderSync) {
    // Through a link, the file it names is replaced and the link stays.
    QString targetPath = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists()) targetPath = info.canonicalFilePath();
    const QString folder = AbsoluteFolderOf(targetPath);
    if (folder == FFolder)
        return Learning(
            [&] { return ReplaceHere(targetPath, path, bytes, unchanged, folderSync); });
    // What this object learned is of its own folder only.
    return TFolder(folder, FFs).ReplaceHere(targetPath, path, bytes, unchanged, folderSync);
}

bool TFolder::WriteNew(const QString& path, const QByteArray& bytes,
                       TFolderSyncFailure* folderSync) {
    const QString folder = AbsoluteFolderOf(path);
    if (folder == FFolder) return Learning([&] { return WriteNewHere(path, bytes, folderSync); });
    return TFolder(folder, FFs).WriteNewHere(path, bytes, folderSync);
}

bool TFolder::WriteNewAgain(const QString& path, const QByteArray& bytes,
                            TFolderSyncFailure* folderSync) {
    const QString folder = AbsoluteFolderOf(path);
    if (folder == FFolder)
        return Learning([&] { return WriteNewAgainHere(path, bytes, folderSync); });
    return TFolder(folder, FFs).WriteNewAgainHere(path, bytes, folderSync);
}

bool TFolder::ReplaceHere(const QString& targetPath, const QString& path, const QByteArray& bytes,
                          const std::function<bool()>& unchanged, TFolderSyncFailure* folderSync) {
    const QByteArray target = QFile::encodeName(targetPath);
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Created with the mode it replaces (less the umask), so that a file
    // system that cannot change it later gives nothing wider.
    const mode_t mode = replacing ? (existing.st_mode & 0777) : 0666;

    TTemporaryFile part(FFs, target, path);
    part.Open(mode, FUnnamedFiles);
    if (replacing) part.KeepOwnerAndMode(existing);
    part.Write(bytes);
    // Asked as late as can be: the temporary file is written and synced.
    if (unchanged && !unchanged()) return false;
    part.RenameOver();
    part.Discard();
    SyncFolderOf(FFs, target, path, folderSync);
    return true;
}

bool TFolder::WriteNewHere(const QString& path, const QByteArray& bytes,
                           TFolderSyncFailure* folderSync) {
    const QByteArray target = QFile::encodeName(path);
    // Taken already: no temporary file is worth writing. The final step
    // below decides, since the name may be taken meanwhile.
    struct stat taken {};
    if (::lstat(target.constData(), &taken) == 0) return false;

    // The one method, chosen before any byte is written.
    TTemporaryFile part(FFs, target, path);
    // A file left with its mark by a failure: WriteNewAgain removes the mark.
    const TScopeGuard rememberMark([&] {
        if (part.LeftMark().isEmpty()) return;
        const std::lock_guard<std::mutex> lock(FLeft->Mutex);
        FLeft->Marks.emplace_back(target, part.LeftMark());
    });
    TNewFileMethod method = NewFileMethod();
    if (method != TNewFileMethod::InPlace) {
        part.Open(0666, FUnnamedFiles);
        if (part.Unnamed())
            method = TNewFileMethod::UnnamedLink;
        else if (method == TNewFileMethod::Unknown || method == TNewFileMethod::UnnamedLink)
            method = part.ProbeNewFileMethod();
    }
    FNewFileMethod.store(int(method));
    if (method == TNewFileMethod::InPlace) {
        if (!part.WriteInPlace(bytes)) return false;
    } else {
        part.Write(bytes);
        switch (part.PlaceNew(method)) {
            case TPlaced::Placed:
                break;
            case TPlaced::Taken:
                return false;
            case TPlaced::Lacked:
                // What the folder has was learned before the bytes: a call
                // refused now is a failure.
                part.Fail("link");
        }
    }
    part.Discard();
    SyncFolderOf(FFs, target, path, folderSync);
    return true;
}

namespace {

// What a failed write of bytes may have left at its name: a start of them
// (all, some or none); with its mark (underMark), also followed by nothing
// but zero bytes, as FAT keeps a file whose size was recorded and whose
// data was not.
bool LeftByTheWrite(const QByteArray& held, const QByteArray& bytes, bool underMark) {
    if (held.size() > bytes.size()) return false;
    qsizetype same = 0;
    while (same < held.size() && held[same] == bytes[same]) ++same;
    if (same == held.size()) return true;
    if (!underMark) return false;
    return std::all_of(held.begin() + same, held.end(), [](char c) { return c == '\0'; });
}

}  // namespace

bool TFolder::WriteNewAgainHere(const QString& path, const QByteArray& bytes,
                                TFolderSyncFailure* folderSync) {
    const QByteArray target = QFile::encodeName(path);
    // The failed write's mark goes once the name is settled: the file it
    // speaks of is whole, gone, or not the write's own (which the sweep must
    // then never cut). Until then it stays, also when this call raises.
    const auto settled = [&](bool written) {
        const std::lock_guard<std::mutex> lock(FLeft->Mutex);
        auto& marks = FLeft->Marks;
        for (auto mark = marks.begin(); mark != marks.end();) {
            if (mark->first != target) {
                ++mark;
                continue;
            }
            FFs.Remove(mark->second.constData());
            mark = marks.erase(mark);
        }
        return written;
    };
    // The mark on the disk beside the file proves the file the write's.
    const auto underMark = [&] {
        const std::lock_guard<std::mutex> lock(FLeft->Mutex);
        for (const auto& [file, mark] : FLeft->Marks) {
            struct stat held {};
            if (file == target && ::lstat(mark.constData(), &held) == 0 && S_ISREG(held.st_mode))
                return true;
        }
        return false;
    };
    struct stat named {};
    if (::lstat(target.constData(), &named) != 0) {
        if (errno != ENOENT) throw ESysError(QStringLiteral("stat"), errno, path);
        // The folder gone with the file (a stick pulled out) is waited
        // for, never made again: at a fixed mount point it would be made
        // on the disk beneath.
        const QByteArray folder = FolderPartOf(target);
        struct stat here {};
        if (::stat(folder.constData(), &here) != 0) {
            const int error = errno;
            if (error != ENOENT && error != ENOTDIR)
                throw ESysError(QStringLiteral("stat"), error, QFile::decodeName(folder));
            throw EFolderGone(QStringLiteral("stat"), error, QFile::decodeName(folder));
        }
        if (!S_ISDIR(here.st_mode))
            throw EFolderGone(QStringLiteral("stat"), ENOTDIR, QFile::decodeName(folder));
        // The failed write's file went after all: the name is free again,
        // unless something else takes it meanwhile.
        return settled(WriteNewHere(path, bytes, folderSync));
    }
    if (!S_ISREG(named.st_mode)) return settled(false);
    const bool marked = underMark();
    const TFileRead read = ReadWholeFile(path, bytes.size());
    if (read.Problem == TFileReadProblem::TooLarge || read.Problem == TFileReadProblem::NotAFile)
        return settled(false);
    if (read.Problem != TFileReadProblem::None) throw ESysError(read.Call, read.Error, path);
    if (!LeftByTheWrite(read.Bytes, bytes, marked)) return settled(false);
    if (read.Bytes == bytes) {
        // Whole already; only its sync failed.
        const int fd = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw ESysError(QStringLiteral("open"), errno, path);
        const int synced = SyncFile(FFs, fd);
        const int error = errno;
        ::close(fd);
        if (synced != 0) throw ESysError(QStringLiteral("fsync"), error, path);
        SyncFolderOf(FFs, target, path, folderSync);
        return settled(true);
    }
    // Asked again just before the rename: still what the write left.
    return settled(ReplaceHere(
        path, path, bytes,
        [&] {
            const TFileRead again = ReadWholeFile(path, bytes.size());
            return again.Problem == TFileReadProblem::None &&
                   LeftByTheWrite(again.Bytes, bytes, marked);
        },
        folderSync));
}

TSweep TFolder::Sweep() const {
    TSweep sweep;
    const QByteArray folder = QFile::encodeName(FFolder) + '/';
    DIR* entries = ::opendir(folder.constData());
    if (!entries) return sweep;
    // The names first: removing while reading the folder could skip some.
    std::vector<std::pair<QByteArray, TTemporaryName>> names;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (std::optional<TTemporaryName> parsed = ParseTemporaryName(name))
            names.emplace_back(name, *parsed);
    }
    ::closedir(entries);
    for (const auto& [entry, name] : names) {
        std::optional<TCutFile> cut;
        if (SweepOne(FFs, folder, entry, name, &cut)) ++sweep.Removed;
        if (cut) sweep.Cut.push_back(*cut);
    }
    return sweep;
}

// ---- The program's calls

void WriteFileReplacing(const QString& path, const QByteArray& bytes,
                        TFolderSyncFailure* folderSync) {
    WriteFileReplacingIf(path, bytes, {}, folderSync);
}

TFolder& TFolders::Of(const QString& path) {
    const QString folder = AbsoluteFolderOf(path);
    const std::lock_guard<std::mutex> lock(FMutex);
    std::unique_ptr<TFolder>& known = FFolders[folder];
    if (!known) known = std::make_unique<TFolder>(folder, FFs);
    return *known;
}

namespace {

// The process's folders: never destroyed, as a writer thread left in a
// stalled write may still use them while the program ends.
TFolders& ProcessFolders() {
    static TFolders* const folders = new TFolders();
    return *folders;
}

}  // namespace

bool WriteFileReplacingIf(const QString& path, const QByteArray& bytes,
                          const std::function<bool()>& unchanged, TFolderSyncFailure* folderSync) {
    return ProcessFolders().Of(path).WriteReplacing(path, bytes, unchanged, folderSync);
}

bool WriteNewFile(const QString& path, const QByteArray& bytes, TFolderSyncFailure* folderSync) {
    return ProcessFolders().Of(path).WriteNew(path, bytes, folderSync);
}

TSweep SweepTemporaryFiles(const QString& folder) {
    return TFolder(folder).Sweep();
}

QStringList SweepFindings(const TSweep& sweep) {
    QStringList findings;
    for (const TCutFile& cut : sweep.Cut) {
        const QString name = QFileInfo(cut.Path).fileName();
        if (cut.Kept == 0)
            findings.append(name +
                            QStringLiteral(": a save cut short by a crash left no whole "
                                           "line; the file is gone and its name free (") +
                            cut.Path + u')');
        else
            findings.append(
                name +
                QStringLiteral(": a save cut short by a crash; the file holds the first %1 whole "
                               "lines written (%2 of %3 bytes), the cut line removed (")
                    .arg(cut.Lines)
                    .arg(cut.Kept)
                    .arg(cut.Expected) +
                cut.Path + u')');
    }
    return findings;
}

QString TemporaryFileNameFor(const QString& path) {
    return QFile::decodeName(TemporaryName(QFile::encodeName(path)));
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
