#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

// The program's few file-system operations that are more than a Qt call:
// every file the program writes (the settings file, the shot files, the
// report image) is written through WriteFileReplacing.

// True when something exists at path; a symbolic link counts by its target,
// so a dangling link does not exist.
bool FileExists(const QString& path);

// Writes bytes as the whole content of the file at path, replacing it: the
// bytes go to a temporary file in the same folder, are flushed to the disk
// and then take the file's place by a rename, so a failed write leaves an
// earlier file as it was and no temporary file behind; two programs writing
// one file at the same time each write their own, and the file is whole
// either way. Where the file system has unnamed files (O_TMPFILE: ext4,
// xfs, btrfs, tmpfs) the temporary file has no name while it is written
// and is named only for the rename; elsewhere (or where it cannot be named
// by a link) it is created exclusively under a name that only this program
// gives and no other writer can have chosen or planted
// (".<name>.tarvex-<random and check>.part"; a link of that name is never
// followed). Its writer holds it locked while it has a name where the file
// system has locks, so a temporary file that a killed writer left is told
// from one being written (see RemoveStaleTemporaryFiles); where locks are
// refused (NFS without its lock service) it is written unlocked. A new
// file gets 0666 less the umask. A file that existed keeps its permission
// bits and owner as far as the file system and the process's rights allow
// (FAT keeps neither, and that is no failure); a symbolic link keeps
// pointing at the file it names, which is replaced. The rename is synced
// with its folder; a folder that cannot be synced for any reason but the
// file system's lack of it fails the write (the file may already be in
// place). Raises ESysError with the failed call, errno and the path ("open
// error: 2 (No such file or directory: /home/u/shots/Chrono_001.csv)").
void WriteFileReplacing(const QString& path, const QByteArray& bytes);

// WriteFileReplacing, but just before the new file takes the old one's
// place unchanged() is asked whether the file is still as the caller read
// it: false leaves the old file as it is, removes the temporary file and
// returns false (a file another program has begun to write meanwhile is
// not replaced by one made from what it held before).
bool WriteFileReplacingIf(const QString& path, const QByteArray& bytes,
                          const std::function<bool()>& unchanged);

// Writes bytes as a new file at path, the same way, but only while nothing
// at all has that name (also no dangling link): the file appears whole in
// one step and never replaces anything, even when another program creates
// the name at the same moment. An unnamed temporary file is linked at the
// name directly, so it never has another name; a named one is renamed
// without replacing or, where the file system lacks that, linked. Where the
// file system has neither hard links nor that rename (FAT, exFAT) the name
// is created exclusively and the bytes are written into it in place: a
// writer killed mid-write then leaves that file with the bytes written so
// far. A failure removes whatever the call made, also a file in place whose
// folder could not be synced. False when the name is taken, with nothing
// changed; raises ESysError as WriteFileReplacing does for any other
// failure.
bool WriteNewFile(const QString& path, const QByteArray& bytes);

// Removes from folder the temporary files of the two writes above whose
// writer is gone (a process killed mid-write): hidden files of their
// naming, its check included, regular, of this user, that no writer holds.
// A temporary file that another program (a second copy) is writing at the
// moment stays, as does one whose file system refuses locks (nothing
// proves it stale), and anything else in the folder, also a user's file
// of a similar name. Returns how many went; a folder that cannot be read
// gives 0. Never throws.
int RemoveStaleTemporaryFiles(const QString& folder);

// A fresh temporary name the two writes above could give a file for path
// (tests: to plant what a killed writer leaves).
QString TemporaryFileNameFor(const QString& path);

// Tests: the calls of the two writes above that the file system is played
// to refuse, each with the error such a file system gives.
enum TFileSystemRefusal : unsigned {
    RefuseUnnamedFiles = 1U << 0,     // O_TMPFILE: EOPNOTSUPP
    RefuseLocks = 1U << 1,            // flock: ENOLCK
    RefuseLinks = 1U << 2,            // link, linkat: EPERM
    RefuseNoReplaceRename = 1U << 3,  // renameat2 RENAME_NOREPLACE: EINVAL
    RefuseOwnerAndMode = 1U << 4,     // fchown, fchmod: ENOSYS
    FailFolderSync = 1U << 5,         // fsync of a folder: EIO
};
// 0 puts back the real file system's answers.
void SetFileSystemRefusalsForTesting(unsigned refusals);

// Why ReadWholeFile gave no bytes.
enum class TFileReadProblem {
    None,
    CannotOpen,  // Call and Error tell why
    CannotRead,  // Call and Error tell why
    NotAFile,    // a folder, device or pipe
    TooLarge,    // above the caller's limit
};

struct TFileRead {
    QByteArray Bytes;  // the whole file; empty with a problem
    TFileReadProblem Problem = TFileReadProblem::None;
    QString Call;   // the failed system call
    int Error = 0;  // its errno
};

// Reads the whole regular file at path, at most maxBytes of it: a larger
// file (also one that grows past the limit while it is read) is TooLarge.
// Never blocks on a pipe and never throws: the problem comes back instead.
TFileRead ReadWholeFile(const QString& path, std::int64_t maxBytes);
