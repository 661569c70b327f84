#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/core/Exception.h"

// The program's few file-system operations that are more than a Qt call:
// every file the program writes (the settings file, the shot files, the
// report image) is written through WriteFileReplacing or WriteNewFile.
// Every function here may be called from any thread. What a folder's file
// system allows is learned once per folder and run (TFolders), and learned
// anew after a write there fails.

// True when something exists at path; a symbolic link counts by its target,
// so a dangling link does not exist.
bool FileExists(const QString& path);

// A file written whole and in place whose folder could not be synced: the
// name may not survive a power cut, but the file is there and counts as
// written. Error 0: the folder was synced (or its file system has no such
// thing).
struct TFolderSyncFailure {
    QString Call;  // the failed call, "fsync"
    int Error = 0;
    QString Path;  // the file written
    explicit operator bool() const { return Error != 0; }
    // As ESysError words it: "fsync error: 5 (Input/output error: <path>)".
    QString Message() const;
};

// Writes bytes as the whole content of the file at path, replacing it: the
// bytes go to a temporary file in the same folder, are flushed to the disk
// and then take the file's place by a rename, so a failed write leaves an
// earlier file as it was and no temporary file behind; two programs writing
// one file at the same time each write their own, and the file is whole
// either way. Where the file system has unnamed files that can be named
// (O_TMPFILE and hard links: ext4, xfs, btrfs, tmpfs) the temporary file
// has no name while it is written and is named only for the rename;
// elsewhere it is created exclusively under a name that only this program
// gives and no other writer can have chosen or planted
// (".<name>.tarvex-<random>-<writer>-<check>.part"; a link of that name is
// never followed). Which of the two is decided before any byte is written,
// so the bytes are written and synced once. The temporary file's writer
// holds it locked while it has a name where the file system has locks, and
// its name says which process on which machine wrote it, so a temporary
// file that a killed writer left is told from one being written (see
// SweepTemporaryFiles). A new file gets 0666 less the umask. A file that
// existed keeps its permission bits and owner as far as the file system
// and the process's rights allow (FAT keeps neither, and that is no
// failure); a symbolic link keeps pointing at the file it names, which is
// replaced. The rename is synced with its folder: a folder that cannot be
// synced leaves the file in place and written, and fills *folderSync (when
// given) for the caller to say. Raises ESysError with the failed call, errno
// and the path ("open error: 2 (No such file or directory:
// /home/u/shots/Chrono_001.csv)").
void WriteFileReplacing(const QString& path, const QByteArray& bytes,
                        TFolderSyncFailure* folderSync = nullptr);

// WriteFileReplacing, but just before the new file takes the old one's
// place unchanged() is asked whether the file is still as the caller read
// it: false leaves the old file as it is, removes the temporary file and
// returns false (a file another program has begun to write meanwhile is
// not replaced by one made from what it held before).
bool WriteFileReplacingIf(const QString& path, const QByteArray& bytes,
                          const std::function<bool()>& unchanged,
                          TFolderSyncFailure* folderSync = nullptr);

// Writes bytes as a new file at path, the same way, but only while nothing
// at all has that name (also no dangling link): the file appears whole in
// one step and never replaces anything, even when another program creates
// the name at the same moment. An unnamed temporary file is linked at the
// name directly, so it never has another name; a named one is renamed
// without replacing or, where the file system lacks that, linked. Where the
// file system has neither (FAT and exFAT through FUSE) the name is created
// exclusively and the bytes written into it in place, under a mark (a
// temporary name, ".inplace") that the writer holds until the file is whole
// and synced: a writer killed meanwhile leaves the mark, and the next sweep
// removes the file when it holds no whole line (so an empty numbered file
// never stays and its number is used again) or else cuts it back to its
// last whole line and says so (SweepFindings). Which of these is decided
// before any byte is written, and the bytes are written and synced once.
// A failure removes whatever the call made. True when the file is written,
// also when only its folder could not be synced (*folderSync then says so,
// as for WriteFileReplacing); false when the name is taken, with nothing
// changed; raises ESysError as WriteFileReplacing does for any other
// failure, and ENewFileLeft when the failure came after the file had its
// name and the name could not be taken back.
bool WriteNewFile(const QString& path, const QByteArray& bytes,
                  TFolderSyncFailure* folderSync = nullptr);

// A new file's write that failed after the file had its name, when the name
// could not be taken back (a stick gone between the file's write and its
// sync): the file may hold the bytes, all of them or their start, and its
// mark, if it had one, stays for the sweep. TFolder::WriteNewAgain with the
// same bytes settles the name once the folder answers again.
class ENewFileLeft : public ESysError {
public:
    using ESysError::ESysError;
};

// TFolder::WriteNewAgain found the left file's folder itself gone (a stick
// pulled out): nothing is written, and the failed write's mark is kept.
class EFolderGone : public ESysError {
public:
    using ESysError::ESysError;
};

// While an object of this class lives on a thread, each new file that thread
// writes in place under its own name (TNewFileMethod::InPlace, see
// WriteNewFile) tells inPlace how many of its bytes are in the file so far,
// each time a write of them has returned: those bytes stay in the file if
// the program ends meanwhile (the sweep keeps every whole line). Bytes of a
// write still under way are not told. Objects nest; the innermost hears.
class TInPlaceWatch {
public:
    explicit TInPlaceWatch(std::function<void(std::int64_t bytes)> inPlace);
    ~TInPlaceWatch();
    TInPlaceWatch(const TInPlaceWatch&) = delete;
    TInPlaceWatch& operator=(const TInPlaceWatch&) = delete;
    // The innermost watch of this thread tells bytes; none: nothing happens.
    static void Tell(std::int64_t bytes);

private:
    std::function<void(std::int64_t)> FInPlace;
    TInPlaceWatch* FOuter;
};

// A new file written in place whose writer was killed mid-write (see
// WriteNewFile), as the sweep left it.
struct TCutFile {
    QString Path;
    std::int64_t Kept = 0;      // bytes kept, up to the last whole line; 0: the file went
    std::int64_t Expected = 0;  // bytes the whole file was to have; 0: not known
    int Lines = 0;              // whole lines kept
};

// What a sweep of a folder did.
struct TSweep {
    // Temporary files (and marks) of writers that are gone, removed.
    int Removed = 0;
    // Files those writers were writing in place, cut.
    std::vector<TCutFile> Cut;
};

// Removes from folder the temporary files of the writes above whose writer
// is gone (a process killed mid-write), and settles a file that such a
// writer was writing in place (see WriteNewFile). Only hidden regular files
// of this program's naming, their check included, are looked at. A writer
// is gone when its name says it ran on this machine and its process has
// ended (or the file predates this machine's boot), whoever owns the file
// and whether or not the file system has locks; or, failing that proof,
// when the file is this user's and nobody holds its lock. A temporary file
// that another program (a second copy, also on another machine sharing the
// folder) may be writing stays, as does anything else in the folder, also a
// user's file of a similar name. A folder that cannot be read gives an
// empty sweep. Never throws.
TSweep SweepTemporaryFiles(const QString& folder);

// What a sweep did that a user should hear of, one line each: every cut
// file ("Chrono_007.txt: a save cut short by a crash; the file holds the
// first 37 whole lines written (...)").
QStringList SweepFindings(const TSweep& sweep);

// A fresh temporary name the two writes above could give a file for path
// in this process (tests: to plant what a killed writer leaves).
QString TemporaryFileNameFor(const QString& path);

// ---- The calls a file system may lack, and writing by what it has

// The calls of a write that a file system may refuse or lack, each as the
// system call it stands for (-1 with errno on failure). The program uses
// Real(); tests derive to play a file system that lacks some of them, or
// to stop a writer at a given step.
class TFileSystem {
public:
    virtual ~TFileSystem() = default;
    static const TFileSystem& Real();

    // open(folder, O_TMPFILE | O_WRONLY): an unnamed file.
    virtual int OpenUnnamed(const char* folder, mode_t mode) const;
    // open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW).
    virtual int CreateExclusive(const char* name, mode_t mode) const;
    // flock(fd, how).
    virtual int Lock(int fd, int how) const;
    // linkat(AT_FDCWD, from, AT_FDCWD, to, flags).
    virtual int Link(const char* from, const char* to, int flags) const;
    // renameat2(from, to, RENAME_NOREPLACE).
    virtual int RenameNoReplace(const char* from, const char* to) const;
    // rename(from, to).
    virtual int Rename(const char* from, const char* to) const;
    // fchown, fchmod.
    virtual int ChangeOwner(int fd, uid_t owner, gid_t group) const;
    virtual int ChangeMode(int fd, mode_t mode) const;
    // write(fd, bytes, size).
    virtual ssize_t Write(int fd, const void* bytes, std::size_t size) const;
    // fsync of a written file, and of a folder.
    virtual int SyncFile(int fd) const;
    virtual int SyncFolder(int fd) const;
    // unlink(name): a file the write made and no longer needs.
    virtual int Remove(const char* name) const;
};

// How a new file gets its name in a folder.
enum class TNewFileMethod {
    Unknown,          // not learned yet
    UnnamedLink,      // an unnamed file linked at the name
    NoReplaceRename,  // a named temporary file renamed without replacing
    Link,             // a named temporary file linked at the name
    InPlace,          // written in place under its name, with a mark while it is written
};

// The writes' own leftovers in one folder (TFolder).
struct TLeftNames;

// Writes into one folder by the one method its file system allows: what it
// has is learned by the first write (before any byte of it is written) and
// kept for this object's life, until a write fails: another stick mounted
// at the same place may have another file system, and the first write that
// meets it fails and has the next one learn the folder anew. Nothing is
// ever keyed on a device number. Its methods may be called from several
// threads at once.
class TFolder {
public:
    explicit TFolder(const QString& folder, const TFileSystem& fileSystem = TFileSystem::Real());
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    // As the functions above, for a path in this folder (a replaced file
    // that a link names in another folder is written there, the same way).
    bool WriteReplacing(const QString& path, const QByteArray& bytes,
                        const std::function<bool()>& unchanged = {},
                        TFolderSyncFailure* folderSync = nullptr);
    bool WriteNew(const QString& path, const QByteArray& bytes,
                  TFolderSyncFailure* folderSync = nullptr);
    // After WriteNew of these bytes at path raised ENewFileLeft: settles the
    // name, so that the bytes end in exactly one file. Whose file is at the
    // name is proven by the failed write's mark (written in place, see
    // WriteNewFile): while the mark is there, the file is that write's when
    // it holds a start of the bytes (all of them, some, or none) followed by
    // nothing but zero bytes, as FAT keeps a file whose size was recorded
    // and whose data was not. Without a mark only the bytes or a start of
    // them prove it. The write's file is completed in its place (synced, or
    // replaced whole as WriteReplacing does); with nothing there, in a
    // folder that is there, the bytes are written as a new file. True when
    // the file at path holds exactly the bytes; false when the name holds
    // anything else, which is left as it is and loses the mark (the sweep
    // must never cut another's file). The mark stays until the file is
    // whole: a call that raises keeps it, so the next start's sweep still
    // cuts what the failure left. Raises EFolderGone when the folder itself
    // is not there (never made again here), else as WriteNew does, also
    // while the folder cannot be read; the next call tries again.
    bool WriteNewAgain(const QString& path, const QByteArray& bytes,
                       TFolderSyncFailure* folderSync = nullptr);
    TSweep Sweep() const;

    // How new files get their names here, once the first has.
    TNewFileMethod NewFileMethod() const { return TNewFileMethod(FNewFileMethod.load()); }

private:
    // Runs a write here; one that fails has the next write learn the
    // folder anew.
    bool Learning(const std::function<bool()>& write);
    bool ReplaceHere(const QString& targetPath, const QString& path, const QByteArray& bytes,
                     const std::function<bool()>& unchanged, TFolderSyncFailure* folderSync);
    bool WriteNewHere(const QString& path, const QByteArray& bytes, TFolderSyncFailure* folderSync);
    bool WriteNewAgainHere(const QString& path, const QByteArray& bytes,
                           TFolderSyncFailure* folderSync);

    QString FFolder;
    const TFileSystem& FFs;
    // Whether unnamed files can be made and named here: 0 not known yet, 1
    // yes, 2 no.
    std::atomic<int> FUnnamedFiles{0};
    std::atomic<int> FNewFileMethod{int(TNewFileMethod::Unknown)};
    // The marks of files left by failed writes (ENewFileLeft), by file.
    std::shared_ptr<TLeftNames> FLeft;
};

// The folders one part of the program writes into, each a TFolder made at
// its first write and kept for the run, so that a folder's file system is
// learned once (again only after a failure there) and a saved file costs
// its own writes and at most its mark. The free functions above share one
// for the process. May be used from several threads at once.
class TFolders {
public:
    explicit TFolders(const TFileSystem& fileSystem = TFileSystem::Real()) : FFs(fileSystem) {}
    TFolders(const TFolders&) = delete;
    TFolders& operator=(const TFolders&) = delete;

    // The folder that path is in (as an absolute path, the file not
    // followed through a link).
    TFolder& Of(const QString& path);

private:
    const TFileSystem& FFs;
    std::mutex FMutex;
    std::map<QString, std::unique_ptr<TFolder>> FFolders;
};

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
