// Replacing and new-file writes on real files in a temporary folder: what a
// failed write leaves, what two writers at once leave, that no link planted
// in the folder is ever followed, and what a writer killed mid-write
// leaves, and what the start-up sweep then does. Every case runs with
// unnamed temporary files and, as on a file system without them, with named
// ones; a table plays the file systems that refuse locks, links, the
// no-replace rename or owners (NFS without its lock service, FAT and exFAT
// through FUSE), each through a folder object of its own, so that no test
// sees what another one learned.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/core/Exception.h"
#include "platform/core/Files.h"
#include "support/FatStick.h"
#include "support/FileSizeLimit.h"

namespace {

// A file system that refuses the calls of `refusals`, each with the error
// such a file system gives.
enum TFileSystemRefusal : unsigned {
    RefuseUnnamedFiles = 1U << 0,     // O_TMPFILE: EOPNOTSUPP
    RefuseLocks = 1U << 1,            // flock: ENOLCK
    RefuseLinks = 1U << 2,            // link, linkat: EPERM
    RefuseNoReplaceRename = 1U << 3,  // renameat2 RENAME_NOREPLACE: EINVAL
    RefuseOwnerAndMode = 1U << 4,     // fchown, fchmod: ENOSYS
    FailFolderSync = 1U << 5,         // fsync of a folder: EIO
};

int Refused(int error) {
    errno = error;
    return -1;
}

class TRefusingFileSystem : public TFileSystem {
public:
    explicit TRefusingFileSystem(unsigned refusals) : FRefusals(refusals) {}
    int OpenUnnamed(const char* folder, mode_t mode) const override {
        return Has(RefuseUnnamedFiles) ? Refused(EOPNOTSUPP)
                                       : TFileSystem::OpenUnnamed(folder, mode);
    }
    int Lock(int fd, int how) const override {
        return Has(RefuseLocks) ? Refused(ENOLCK) : TFileSystem::Lock(fd, how);
    }
    int Link(const char* from, const char* to, int flags) const override {
        return Has(RefuseLinks) ? Refused(EPERM) : TFileSystem::Link(from, to, flags);
    }
    int RenameNoReplace(const char* from, const char* to) const override {
        return Has(RefuseNoReplaceRename) ? Refused(EINVAL)
                                          : TFileSystem::RenameNoReplace(from, to);
    }
    int ChangeOwner(int fd, uid_t owner, gid_t group) const override {
        return Has(RefuseOwnerAndMode) ? Refused(ENOSYS)
                                       : TFileSystem::ChangeOwner(fd, owner, group);
    }
    int ChangeMode(int fd, mode_t mode) const override {
        return Has(RefuseOwnerAndMode) ? Refused(ENOSYS) : TFileSystem::ChangeMode(fd, mode);
    }
    int SyncFile(int fd) const override {
        ++FFileSyncs;
        return TFileSystem::SyncFile(fd);
    }
    int SyncFolder(int fd) const override {
        return Has(FailFolderSync) ? Refused(EIO) : TFileSystem::SyncFolder(fd);
    }
    // How many written files were synced: one per file written.
    int FileSyncs() const { return FFileSyncs.load(); }
    // Another stick at the same place.
    void Become(unsigned refusals) { FRefusals = refusals; }

private:
    bool Has(TFileSystemRefusal refusal) const { return (FRefusals.load() & refusal) != 0; }

    std::atomic<unsigned> FRefusals;
    mutable std::atomic<int> FFileSyncs{0};
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// A temporary folder for a test, written through a folder object whose
// file system refuses what Refusals() says.
template <typename Param>
class FolderTest : public ::testing::TestWithParam<Param> {
protected:
    virtual unsigned Refusals() const = 0;
    void SetUp() override {
        FFs = std::make_unique<TRefusingFileSystem>(Refusals());
        FFolder = std::make_unique<TFolder>(FDir.path(), *FFs);
    }

    QString PathOf(const QString& name) const { return FDir.filePath(name); }
    // Every entry of the folder, hidden ones and links included.
    QStringList Entries() const {
        return QDir(FDir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
    void Replace(const QString& path, const QByteArray& bytes) {
        FFolder->WriteReplacing(path, bytes);
    }
    bool New(const QString& path, const QByteArray& bytes) {
        return FFolder->WriteNew(path, bytes);
    }
    // One thread replaces Chrono.ini and writes `files` new files of `bytes`
    // while this one sweeps the folder without a pause; the writes that
    // failed (refused or raised).
    int WriteWhileSweeping(int files, const QByteArray& bytes) {
        std::atomic<bool> done{false};
        std::atomic<int> failures{0};
        std::thread writer([&] {
            for (int i = 0; i < files; ++i) {
                try {
                    Replace(PathOf("Chrono.ini"), bytes);
                    if (!New(PathOf(QStringLiteral("AS_%1.txt").arg(i)), bytes)) ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
            done = true;
        });
        while (!done) FFolder->Sweep();
        writer.join();
        return failures.load();
    }

    QTemporaryDir FDir;
    std::unique_ptr<TRefusingFileSystem> FFs;
    std::unique_ptr<TFolder> FFolder;
};

class Files : public FolderTest<bool> {
protected:
    unsigned Refusals() const override { return GetParam() ? 0U : unsigned(RefuseUnnamedFiles); }
    // A file of the folder with a few bytes; its path, empty on failure.
    QString WriteTextFileForSweep(const QString& name) const {
        QFile file(PathOf(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1) return QString();
        return file.fileName();
    }
};

}  // namespace

TEST_P(Files, ReplacingKeepsModeAndLinkAndLeavesNothingElse) {
    const QString file = PathOf("shots.csv");
    Replace(file, "first");
    EXPECT_EQ(ReadAll(file), "first");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(file), 0666 & ~mask);

    ::chmod(QFile::encodeName(file).constData(), 0640);
    ASSERT_TRUE(QFile::link(file, PathOf("link.csv")));
    Replace(PathOf("link.csv"), "second");
    EXPECT_TRUE(QFileInfo(PathOf("link.csv")).isSymLink());
    EXPECT_EQ(ReadAll(file), "second");
    EXPECT_EQ(ModeOf(file), mode_t(0640));
    EXPECT_EQ(Entries(), (QStringList{"link.csv", "shots.csv"}));
}

TEST_P(Files, FailedWritesLeaveTheOldFileAndNoTemporaryFile) {
    const QString file = PathOf("shots.csv");
    Replace(file, "old");

    struct Case {
        const char* Name;
        QString Path;
        const char* Call;
    };
    ASSERT_TRUE(QDir().mkpath(PathOf("folder")));
    const Case cases[] = {
        {"write past the size limit", file, "write"},
        {"rename onto a folder", PathOf("folder"), "rename"},
        {"folder below a file", PathOf("shots.csv/x"), "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            FileSizeLimit limit(QByteArray(c.Name).startsWith("write") ? 16 : RLIM_INFINITY);
            Replace(c.Path, QByteArray(4096, 'x'));
            ADD_FAILURE() << "no error";
        } catch (const ESysError& error) {
            EXPECT_EQ(error.Call(), QString::fromLatin1(c.Call));
            EXPECT_EQ(error.Path(), c.Path);
        }
        EXPECT_EQ(ReadAll(file), "old");
        EXPECT_EQ(Entries(), (QStringList{"folder", "shots.csv"}));
    }
    // The same for a new file that cannot be written whole.
    {
        FileSizeLimit limit(16);
        EXPECT_THROW(New(PathOf("new.csv"), QByteArray(4096, 'x')), ESysError);
    }
    EXPECT_EQ(Entries(), (QStringList{"folder", "shots.csv"}));
}

TEST_P(Files, LinksPlantedAtTheOldTemporaryNamesAreNeverFollowed) {
    const QString victim = PathOf("victim");
    Replace(victim, "precious");
    const QString file = PathOf("shots.csv");
    for (const QString& name : {QStringLiteral("shots.csv.part"), QStringLiteral(".shots.csv.part"),
                                QStringLiteral("shots.csv.tmp")})
        ASSERT_TRUE(QFile::link(victim, PathOf(name)));

    Replace(file, "shots");
    EXPECT_EQ(ReadAll(file), "shots");
    EXPECT_EQ(ReadAll(victim), "precious");
    EXPECT_TRUE(QFileInfo(PathOf("shots.csv.part")).isSymLink());
    EXPECT_EQ(Entries().size(), 5);
}

TEST_P(Files, TwoWritersOfOneFileEachLeaveItWhole) {
    const QString file = PathOf("Chrono.ini");
    const QByteArray a(256 * 1024, 'a');
    const QByteArray b(128 * 1024, 'b');
    std::atomic<int> failures{0};
    const auto writer = [&](const QByteArray& bytes) {
        for (int i = 0; i < 40; ++i) {
            try {
                Replace(file, bytes);
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    for (int i = 0; i < 200; ++i) {
        const QByteArray seen = ReadAll(file);
        if (seen != "<unreadable>") {
            EXPECT_TRUE(seen == a || seen == b) << seen.size();
        }
    }
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const QByteArray last = ReadAll(file);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(Entries(), QStringList{"Chrono.ini"});
}

TEST_P(Files, NewFileNeverReplacesAnythingOfItsName) {
    const QString file = PathOf("Chrono_001.csv");
    EXPECT_TRUE(New(file, "first"));
    EXPECT_EQ(ReadAll(file), "first");
    EXPECT_FALSE(New(file, "second"));
    EXPECT_EQ(ReadAll(file), "first");

    // A dangling link holds its name: the file it names is not created.
    ASSERT_TRUE(QFile::link(PathOf("target"), PathOf("Chrono_002.csv")));
    EXPECT_FALSE(New(PathOf("Chrono_002.csv"), "x"));
    EXPECT_FALSE(QFileInfo::exists(PathOf("target")));
    EXPECT_EQ(Entries(), (QStringList{"Chrono_001.csv", "Chrono_002.csv"}));

    // Many writers race for one name: exactly one wins, the file is its.
    std::atomic<int> won{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            if (New(PathOf("Chrono_003.csv"), QByteArray(64 * 1024, char('a' + i)))) ++won;
        });
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(won.load(), 1);
    const QByteArray bytes = ReadAll(PathOf("Chrono_003.csv"));
    EXPECT_EQ(bytes.size(), 64 * 1024);
    EXPECT_EQ(bytes.count(bytes.front()), bytes.size());
    EXPECT_EQ(Entries().size(), 3);
}

namespace {

// A child process: runs body (which never returns) with the write end of a
// pipe, on which it reports its progress one byte at a time.
struct TChild {
    pid_t Pid = -1;
    int Progress = -1;  // the read end

    template <class Body>
    explicit TChild(Body body) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        Pid = ::fork();
        if (Pid == 0) {
            ::close(fds[0]);
            body(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        Progress = fds[0];
    }
    ~TChild() {
        Kill();
        if (Progress >= 0) ::close(Progress);
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Waits for n more progress bytes; false when the child ended first.
    bool Await(int n) {
        for (char c = 0; n > 0; --n)
            if (::read(Progress, &c, 1) != 1) return false;
        return true;
    }
    void Kill() {
        if (Pid <= 0) return;
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
};

void Report(int fd) {
    const char c = 1;
    if (::write(fd, &c, 1) != 1) ::_exit(1);
}

}  // namespace

TEST_P(Files, WritersKilledMidWriteLeaveWholeFilesAndNoTemporaryFileAfterASweep) {
    // Large enough that a kill after a finished write lands in the next
    // one as a rule; each file is whole either way.
    const QByteArray a(4 << 20, 'a');
    const QByteArray b(2 << 20, 'b');
    const QString file = PathOf("Chrono.ini");
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        TChild replacing([&](int progress) {
            for (int i = 0;; ++i) {
                Replace(file, i % 2 ? a : b);
                Report(progress);
            }
        });
        TChild creating([&](int progress) {
            for (int i = 0;; ++i) {
                New(PathOf(QStringLiteral("AS_%1_%2.txt").arg(round).arg(i)), a);
                Report(progress);
            }
        });
        ASSERT_TRUE(replacing.Await(1 + round % 3));
        ASSERT_TRUE(creating.Await(1 + round % 2));
        replacing.Kill();
        creating.Kill();
        const QByteArray seen = ReadAll(file);
        EXPECT_TRUE(seen == a || seen == b) << seen.size();
        for (const QString& name : Entries()) {
            if (name.startsWith("AS_")) {
                EXPECT_EQ(ReadAll(PathOf(name)), a) << name.toStdString();
            }
        }
    }
    SweepTemporaryFiles(FDir.path());
    for (const QString& name : Entries())
        EXPECT_TRUE(name == "Chrono.ini" || name.startsWith("AS_")) << name.toStdString();
}

TEST_P(Files, SweepTakesStaleTemporaryFilesAndLeavesLiveOnesAndOthers) {
    // What a writer killed while its temporary file had a name leaves.
    const QStringList stale{QFileInfo(TemporaryFileNameFor(PathOf("shots.csv"))).fileName(),
                            QFileInfo(TemporaryFileNameFor(PathOf("tarvex-serial.ini"))).fileName(),
                            QFileInfo(TemporaryFileNameFor(PathOf(".x"))).fileName()};
    for (const QString& name : stale) ASSERT_FALSE(WriteTextFileForSweep(name).isEmpty());
    // Not ours, or not a file: the sweep leaves them. A user's hidden files
    // of the shape the program once gave, and a name with the program's
    // mark whose check does not hold, are not the program's.
    QString forged = stale.front();
    forged[forged.size() - 6] = forged[forged.size() - 6] == u'A' ? u'B' : u'A';
    const QStringList others{"shots.csv",
                             ".shots.csv.part",
                             ".holiday.Photo2024Dec.part",
                             ".x.abcdefghijkl.part",
                             ".shots.csv.ghMnh6H1k2wQ.part",
                             "shots.csv.ghMnh6H1k2wQ.part",
                             ".shots.csv.tarvex-ghMnh6H1k2wQ.part",
                             ".shots.csv.tarvex-ghMnh6H1k2wQ-x-1-2-abcd.part",
                             forged};
    for (const QString& name : others) ASSERT_FALSE(WriteTextFileForSweep(name).isEmpty());
    const QString folderName = QFileInfo(TemporaryFileNameFor(PathOf("folder"))).fileName();
    const QString linkName = QFileInfo(TemporaryFileNameFor(PathOf("link"))).fileName();
    ASSERT_TRUE(QDir().mkpath(PathOf(folderName)));
    ASSERT_TRUE(QFile::link(PathOf("shots.csv"), PathOf(linkName)));

    // A second copy writing at this moment holds its temporary file. Its
    // name is made here, so that only the lock can tell its writer is gone.
    const QString live = TemporaryFileNameFor(PathOf("Chrono_473.txt"));
    TChild copy([&](int progress) {
        const int fd = ::open(QFile::encodeName(live).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        Report(progress);
        ::pause();
    });
    ASSERT_TRUE(copy.Await(1));

    EXPECT_EQ(SweepTemporaryFiles(FDir.path()).Removed, stale.size());
    QStringList left = others;
    left << QFileInfo(live).fileName() << folderName << linkName;
    left.sort();
    EXPECT_EQ(Entries(), left);

    // Once that copy is gone its file is stale too, but only a lock proves
    // it: where the file system refuses locks it stays.
    copy.Kill();
    const TRefusingFileSystem lockless(RefuseLocks);
    EXPECT_EQ(TFolder(FDir.path(), lockless).Sweep().Removed, 0);
    EXPECT_EQ(SweepTemporaryFiles(FDir.path()).Removed, 1);
    EXPECT_FALSE(QFileInfo::exists(live));
    EXPECT_EQ(SweepTemporaryFiles(PathOf("no such folder")).Removed, 0);
}

TEST_P(Files, WithoutLocksTheSweepTakesTheFilesOfWritersThatAreGoneAndLeavesLiveOnes) {
    // Where locks are refused (NFS without its lock service) or the file is
    // another user's, the name's writer is the proof: a process that has
    // ended leaves its file to the sweep, a running one keeps it.
    const auto writeAndWait = [&](const QString& target) {
        return [this, target](int progress) {
            // The name says which process wrote it: this child.
            const QByteArray name = QFile::encodeName(TemporaryFileNameFor(PathOf(target)));
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, "half", 4) != 4) ::_exit(1);
            Report(progress);
            ::pause();
        };
    };
    TChild killed(writeAndWait("Chrono_001.txt"));
    TChild running(writeAndWait("Chrono_002.txt"));
    ASSERT_TRUE(killed.Await(1));
    ASSERT_TRUE(running.Await(1));
    killed.Kill();
    ASSERT_EQ(Entries().size(), 2);
    // Another user's files, where this test may give them away.
    if (::geteuid() == 0) {
        for (const QString& name : Entries()) {
            ASSERT_EQ(::chown(QFile::encodeName(PathOf(name)).constData(), 4242, 4242), 0);
        }
    }

    const TRefusingFileSystem lockless(RefuseLocks);
    const TSweep sweep = TFolder(FDir.path(), lockless).Sweep();
    EXPECT_EQ(sweep.Removed, 1);
    ASSERT_EQ(Entries().size(), 1);
    EXPECT_TRUE(Entries().front().startsWith(".Chrono_002.txt.tarvex-"));
    running.Kill();
    EXPECT_EQ(TFolder(FDir.path(), lockless).Sweep().Removed, 1);
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_P(Files, SweepNeverTakesTheTemporaryFileOfAWriteInProgress) {
    // Writers and sweeps at once: no write fails and every file is whole.
    const QByteArray a(512 * 1024, 'a');
    EXPECT_EQ(WriteWhileSweeping(60, a), 0);
    EXPECT_EQ(ReadAll(PathOf("Chrono.ini")), a);
    EXPECT_EQ(Entries().size(), 61);
}

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, Files, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unnamed" : "Named";
                         });

namespace {

// A file system that refuses some calls: what it is played as, the
// refusals, and the one way a new file gets its name there.
struct TRefusingCase {
    const char* Name;
    unsigned Refusals;
    TNewFileMethod Method;
};

const TRefusingCase RefusingFileSystems[] = {
    {"RefusingNothing", 0, TNewFileMethod::UnnamedLink},
    {"NoUnnamedFiles", RefuseUnnamedFiles, TNewFileMethod::NoReplaceRename},
    {"NoLocks", RefuseLocks, TNewFileMethod::UnnamedLink},
    {"NoLinks", RefuseLinks, TNewFileMethod::NoReplaceRename},
    {"NoNoReplaceRename", RefuseNoReplaceRename, TNewFileMethod::UnnamedLink},
    {"NoOwner", RefuseOwnerAndMode, TNewFileMethod::UnnamedLink},
    {"NfsWithoutLockService", RefuseUnnamedFiles | RefuseLocks, TNewFileMethod::NoReplaceRename},
    {"LinksOnly", RefuseUnnamedFiles | RefuseNoReplaceRename, TNewFileMethod::Link},
    {"UnnamedFilesButNeitherLinksNorRename", RefuseLinks | RefuseNoReplaceRename,
     TNewFileMethod::InPlace},
    {"ExfatThroughFuse",
     RefuseUnnamedFiles | RefuseLinks | RefuseNoReplaceRename | RefuseOwnerAndMode,
     TNewFileMethod::InPlace},
    {"AllTogether",
     RefuseUnnamedFiles | RefuseLocks | RefuseLinks | RefuseNoReplaceRename | RefuseOwnerAndMode,
     TNewFileMethod::InPlace},
};

class RefusingFiles : public FolderTest<TRefusingCase> {
protected:
    unsigned Refusals() const override { return GetParam().Refusals; }
};

}  // namespace

TEST_P(RefusingFiles, NumberedAndFixedFilesAreWrittenWholeOnceByOneMethodAndNothingElseIsLeft) {
    // Numbered files: each new name once, a taken one never replaced, each
    // written and synced once, by the one method the folder has.
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("Chrono_00%1.csv").arg(i);
        EXPECT_TRUE(New(PathOf(name), QByteArray(1000 * i, char('0' + i))));
        EXPECT_EQ(ReadAll(PathOf(name)), QByteArray(1000 * i, char('0' + i)));
        EXPECT_EQ(FFolder->NewFileMethod(), GetParam().Method);
        EXPECT_EQ(FFs->FileSyncs(), i);
    }
    EXPECT_FALSE(New(PathOf("Chrono_002.csv"), "again"));
    EXPECT_EQ(ReadAll(PathOf("Chrono_002.csv")), QByteArray(2000, '2'));

    // The fixed file and the settings file, rewritten: an owner or mode the
    // file system cannot set again is no failure, and the mode never widens.
    const QString fixed = PathOf("Chrono.csv");
    Replace(fixed, "first");
    ::chmod(QFile::encodeName(fixed).constData(), 0640);
    const int syncs = FFs->FileSyncs();
    for (const QByteArray& bytes : {QByteArray("second"), QByteArray(70000, 'x')})
        Replace(fixed, bytes);
    EXPECT_EQ(FFs->FileSyncs(), syncs + 2);
    EXPECT_EQ(ReadAll(fixed), QByteArray(70000, 'x'));
    EXPECT_EQ(ModeOf(fixed), mode_t(0640));

    // A write that fails leaves nothing of its own.
    {
        FileSizeLimit limit(16);
        EXPECT_THROW(New(PathOf("Chrono_004.csv"), QByteArray(4096, 'x')), ESysError);
        EXPECT_THROW(Replace(fixed, QByteArray(4096, 'y')), ESysError);
    }
    EXPECT_EQ(ReadAll(fixed), QByteArray(70000, 'x'));
    EXPECT_EQ(Entries(),
              (QStringList{"Chrono.csv", "Chrono_001.csv", "Chrono_002.csv", "Chrono_003.csv"}));
    EXPECT_EQ(FFolder->Sweep().Removed, 0);
}

TEST_P(RefusingFiles, AFolderThatCannotBeSyncedKeepsTheFilesWrittenWholeAndSaysSo) {
    const TRefusingFileSystem failing(GetParam().Refusals | FailFolderSync);
    TFolder folder(FDir.path(), failing);
    TFolderSyncFailure said;
    EXPECT_TRUE(folder.WriteNew(PathOf("Chrono_001.csv"), "shots", &said));
    EXPECT_EQ(folder.NewFileMethod(), GetParam().Method);
    ASSERT_TRUE(said);
    EXPECT_EQ(said.Call, "fsync");
    EXPECT_EQ(said.Error, EIO);
    EXPECT_EQ(said.Path, PathOf("Chrono_001.csv"));
    EXPECT_TRUE(said.Message().contains("Input/output error")) << said.Message().toStdString();

    TFolderSyncFailure saidAgain;
    EXPECT_TRUE(folder.WriteReplacing(PathOf("Chrono.csv"), "fixed", {}, &saidAgain));
    EXPECT_EQ(saidAgain.Error, EIO);
    // Written whole and kept, each once; nothing else is left.
    EXPECT_TRUE(folder.WriteNew(PathOf("Chrono_002.csv"), "more"));
    EXPECT_EQ(failing.FileSyncs(), 3);
    EXPECT_EQ(ReadAll(PathOf("Chrono_001.csv")), "shots");
    EXPECT_EQ(ReadAll(PathOf("Chrono_002.csv")), "more");
    EXPECT_EQ(ReadAll(PathOf("Chrono.csv")), "fixed");
    EXPECT_EQ(Entries(), (QStringList{"Chrono.csv", "Chrono_001.csv", "Chrono_002.csv"}));

    // A folder that syncs says nothing.
    TFolderSyncFailure none;
    EXPECT_TRUE(New(PathOf("Chrono_003.csv"), "x") &&
                FFolder->WriteNew(PathOf("Chrono_004.csv"), "x", &none));
    EXPECT_FALSE(none);
}

TEST_P(RefusingFiles, WritersAndSweepsAtOnceLeaveEveryFileWhole) {
    const QByteArray a(128 * 1024, 'a');
    EXPECT_EQ(WriteWhileSweeping(20, a), 0);
    for (const QString& name : Entries()) EXPECT_EQ(ReadAll(PathOf(name)), a) << name.toStdString();
    EXPECT_EQ(Entries().size(), 21);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RefusingFiles, ::testing::ValuesIn(RefusingFileSystems),
                         [](const ::testing::TestParamInfo<TRefusingCase>& info) {
                             return std::string(info.param.Name);
                         });

namespace {

const unsigned Fat =
    RefuseUnnamedFiles | RefuseLinks | RefuseNoReplaceRename | RefuseOwnerAndMode | RefuseLocks;

// FAT or exFAT through FUSE without locks, whose writer stops (and is
// killed) right after it created a new file's name, or half-way through
// writing its bytes.
class TStoppingFileSystem : public TRefusingFileSystem {
public:
    enum TStop { AfterCreate, MidWrite };
    TStoppingFileSystem(TStop stop, int progress)
        : TRefusingFileSystem(Fat), FStop(stop), FProgress(progress) {}
    int CreateExclusive(const char* name, mode_t mode) const override {
        const int fd = TRefusingFileSystem::CreateExclusive(name, mode);
        if (FStop == AfterCreate && !QFileInfo(QFile::decodeName(name)).fileName().startsWith('.'))
            Stop();
        return fd;
    }
    ssize_t Write(int fd, const void* bytes, std::size_t size) const override {
        if (FStop != MidWrite || size < 1000) return TRefusingFileSystem::Write(fd, bytes, size);
        TRefusingFileSystem::Write(fd, bytes, size / 2);
        Stop();
        return -1;
    }

private:
    void Stop() const {
        Report(FProgress);
        ::pause();
    }
    TStop FStop;
    int FProgress;
};

// Shots as a file holds them: whole lines.
QByteArray ShotLines(int count) {
    return QByteArray("1234.56\r\n").repeated(count);
}

QStringList FilesOf(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(FilesOnFat, AWriterKilledAtOnceLeavesNoEmptyFileAndItsNumberIsUsedAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Chrono_007.txt");
    TChild writer([&](int progress) {
        const TStoppingFileSystem fs(TStoppingFileSystem::AfterCreate, progress);
        TFolder(dir.path(), fs).WriteNew(path, ShotLines(100));
    });
    ASSERT_TRUE(writer.Await(1));
    writer.Kill();
    // The empty name and, beside it, its writer's mark.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(FilesOf(dir).size(), 2);

    // The next start, on a folder without locks: the writer is proven gone
    // by its mark's name, the empty file goes, and that is said.
    const TRefusingFileSystem fat(Fat);
    const TSweep sweep = TFolder(dir.path(), fat).Sweep();
    EXPECT_EQ(sweep.Removed, 1);
    ASSERT_EQ(sweep.Cut.size(), 1U);
    EXPECT_EQ(sweep.Cut[0].Path, path);
    EXPECT_EQ(sweep.Cut[0].Kept, 0);
    EXPECT_TRUE(FilesOf(dir).isEmpty());
    const QStringList said = SweepFindings(sweep);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().startsWith("Chrono_007.txt: ")) << said.front().toStdString();
    TFolder folder(dir.path(), fat);
    EXPECT_TRUE(folder.WriteNew(path, ShotLines(3)));
    EXPECT_EQ(ReadAll(path), ShotLines(3));
}

TEST(FilesOnFat, AWriterKilledMidWriteLeavesItsWholeLinesAndTheStartSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Chrono_008.txt");
    // 1000 lines of 9 bytes, written a page (4096 bytes) at a time: half of
    // the first page is 227 whole lines, the next one cut.
    const QByteArray shots = ShotLines(1000) + "12";
    TChild writer([&](int progress) {
        const TStoppingFileSystem fs(TStoppingFileSystem::MidWrite, progress);
        TFolder(dir.path(), fs).WriteNew(path, shots);
    });
    ASSERT_TRUE(writer.Await(1));
    writer.Kill();
    EXPECT_EQ(QFileInfo(path).size(), 2048);

    const TRefusingFileSystem fat(Fat);
    const TSweep sweep = TFolder(dir.path(), fat).Sweep();
    ASSERT_EQ(sweep.Cut.size(), 1U);
    EXPECT_EQ(sweep.Cut[0].Lines, 227);
    EXPECT_EQ(sweep.Cut[0].Expected, shots.size());
    EXPECT_EQ(ReadAll(path), ShotLines(227));
    EXPECT_EQ(FilesOf(dir), QStringList{"Chrono_008.txt"});
    const QStringList said = SweepFindings(sweep);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().contains("first 227 whole lines")) << said.front().toStdString();
    // Said once: the next sweep finds nothing.
    EXPECT_TRUE(TFolder(dir.path(), fat).Sweep().Cut.empty());
}

TEST(FilesOnFat, WritersKilledAtAnyMomentLeaveNoEmptyOrCutLineAfterTheSweep) {
    // Large enough that a kill lands mid-write as a rule.
    QTemporaryDir dir;
    const QByteArray shots = ShotLines(200000);
    const TRefusingFileSystem fat(Fat);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        TChild creating([&](int progress) {
            TFolder folder(dir.path(), fat);
            for (int i = 0;; ++i) {
                folder.WriteNew(dir.filePath(QStringLiteral("AS_%1_%2.txt").arg(round).arg(i)),
                                shots);
                Report(progress);
            }
        });
        ASSERT_TRUE(creating.Await(1 + round % 3));
        creating.Kill();
        TFolder(dir.path(), fat).Sweep();
        for (const QString& name : FilesOf(dir)) {
            EXPECT_TRUE(name.startsWith("AS_")) << name.toStdString();
            const QByteArray bytes = ReadAll(dir.filePath(name));
            EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
            EXPECT_TRUE(shots.startsWith(bytes) && bytes.endsWith('\n')) << name.toStdString();
        }
    }
}

namespace {

QString Numbered(const QTemporaryDir& dir, int number) {
    return dir.filePath(QStringLiteral("Chrono_%1.txt").arg(number, 3, 10, QChar(u'0')));
}

}  // namespace

TEST(FilesOnFat, AFolderIsLearnedOnceSoEachFileCostsItselfAndItsMarkAndAgainAfterAFailure) {
    QTemporaryDir dir;
    TPlayedFatStick fat;
    TFolder folder(dir.path(), fat);
    // The first file learns the folder: a probe made and removed.
    ASSERT_TRUE(folder.WriteNew(Numbered(dir, 1), ShotLines(10)));
    EXPECT_EQ(folder.NewFileMethod(), TNewFileMethod::InPlace);
    const int made = fat.Made();
    const int removed = fat.Removed();
    EXPECT_EQ(made, 3);
    EXPECT_EQ(removed, 2);
    // Every later one: the file and its mark, the mark removed.
    for (int i = 2; i <= 20; ++i) ASSERT_TRUE(folder.WriteNew(Numbered(dir, i), ShotLines(i)));
    EXPECT_EQ(fat.Made() - made, 2 * 19);
    EXPECT_EQ(fat.Removed() - removed, 19);
    // A replaced file: its temporary file only.
    const int before = fat.Made();
    folder.WriteReplacing(dir.filePath("Chrono.txt"), ShotLines(3));
    folder.WriteReplacing(dir.filePath("Chrono.txt"), ShotLines(4));
    EXPECT_EQ(fat.Made() - before, 2);
    EXPECT_EQ(FilesOf(dir).size(), 21);

    // The process's own folders are each learned once as well.
    TFolders folders(fat);
    EXPECT_EQ(&folders.Of(Numbered(dir, 30)), &folders.Of(dir.filePath("sub/../Chrono.txt")));
}

TEST(FilesOnFat, AStickChangedUnderALearnedFolderFailsOnceAndIsLearnedAnew) {
    QTemporaryDir dir;
    // Links but no unnamed files and no no-replace rename, then FAT.
    TRefusingFileSystem stick(RefuseUnnamedFiles | RefuseNoReplaceRename);
    TFolder folder(dir.path(), stick);
    ASSERT_TRUE(folder.WriteNew(Numbered(dir, 1), ShotLines(1)));
    EXPECT_EQ(folder.NewFileMethod(), TNewFileMethod::Link);
    stick.Become(Fat);
    EXPECT_THROW(folder.WriteNew(Numbered(dir, 2), ShotLines(2)), ESysError);
    EXPECT_EQ(FilesOf(dir), QStringList{"Chrono_001.txt"});
    ASSERT_TRUE(folder.WriteNew(Numbered(dir, 2), ShotLines(2)));
    EXPECT_EQ(folder.NewFileMethod(), TNewFileMethod::InPlace);
    EXPECT_EQ(ReadAll(Numbered(dir, 2)), ShotLines(2));
    EXPECT_EQ(FilesOf(dir), (QStringList{"Chrono_001.txt", "Chrono_002.txt"}));
}

TEST(FilesOnFat, AFileLeftByAStickGoneMidWriteEndsWithTheBytesOnceOrIsLeftAlone) {
    // What became of the left file while the stick was away.
    enum class TMeanwhile { Nothing, Removed, ReplacedByAnother };
    struct Case {
        const char* Name;
        TPlayedFatStick::TGo Go;
        TMeanwhile Meanwhile;
        bool Ours;
    };
    const Case cases[] = {
        {"WholeButNotSynced", TPlayedFatStick::AtSync, TMeanwhile::Nothing, true},
        {"HalfWritten", TPlayedFatStick::MidWrite, TMeanwhile::Nothing, true},
        {"RemovedMeanwhile", TPlayedFatStick::AtSync, TMeanwhile::Removed, true},
        {"AnotherFileMeanwhile", TPlayedFatStick::MidWrite, TMeanwhile::ReplacedByAnother, false},
    };
    const QByteArray shots = ShotLines(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = Numbered(dir, 2);
        TPlayedFatStick fat;
        TFolder folder(dir.path(), fat);
        ASSERT_TRUE(folder.WriteNew(Numbered(dir, 1), ShotLines(1)));

        fat.GoAt(c.Go);
        EXPECT_THROW(folder.WriteNew(path, shots), ENewFileLeft);
        // The file keeps its name, and beside it its mark.
        EXPECT_TRUE(shots.startsWith(ReadAll(path)));
        EXPECT_EQ(FilesOf(dir).size(), 3);
        // Still away: tried again later.
        EXPECT_THROW(folder.WriteNewAgain(path, shots), ESysError);

        if (c.Meanwhile == TMeanwhile::Removed) QFile::remove(path);
        if (c.Meanwhile == TMeanwhile::ReplacedByAnother) {
            QFile::remove(path);
            QFile other(path);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("a shooter's own notes\r\n");
        }
        fat.Back();
        EXPECT_EQ(folder.WriteNewAgain(path, shots), c.Ours);
        EXPECT_EQ(ReadAll(path), c.Ours ? shots : QByteArray("a shooter's own notes\r\n"));
        EXPECT_EQ(FilesOf(dir), (QStringList{"Chrono_001.txt", "Chrono_002.txt"}));

        // The next start's sweep finds nothing to settle.
        const TRefusingFileSystem next(Fat);
        const TSweep sweep = TFolder(dir.path(), next).Sweep();
        EXPECT_EQ(sweep.Removed, 0);
        EXPECT_TRUE(sweep.Cut.empty());
        EXPECT_EQ(FilesOf(dir), (QStringList{"Chrono_001.txt", "Chrono_002.txt"}));
    }
}

namespace {

// The hidden entries of a folder: temporary files and marks.
QStringList HiddenOf(const QTemporaryDir& dir) {
    QStringList hidden;
    for (const QString& name : FilesOf(dir))
        if (name.startsWith(u'.')) hidden << name;
    return hidden;
}

void PutBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

// What a stick pulled mid-write keeps at a new file's name: FAT may record
// the size and not the data, so the file reads as a start of the bytes and
// then zero bytes. The failed write's mark beside it proves it that write's
// file; without the mark only the bytes or a start of them do, and anything
// else is another's and never written over. Either way the mark goes once
// the name is settled.
TEST(FilesOnFat, ALeftFileIsTheWritesByItsMarkAndAnotherFileIsNeverWrittenOver) {
    const QByteArray shots = ShotLines(500);
    const QByteArray start = shots.left(1000);
    const QByteArray zeros(shots.size() - start.size(), '\0');
    struct Case {
        const char* Name;
        QByteArray Left;
        bool Marked;
        bool Ours;
    };
    const Case cases[] = {
        {"StartAndZerosUnderItsMark", start + zeros, true, true},
        {"OnlyZerosUnderItsMark", QByteArray(shots.size(), '\0'), true, true},
        {"EmptyUnderItsMark", QByteArray(), true, true},
        {"StartUnderItsMark", start, true, true},
        {"StartAndZerosWithoutAMark", start + zeros, false, false},
        {"EmptyWithoutAMark", QByteArray(), false, true},
        {"StartWithoutAMark", start, false, true},
        {"AnothersFileUnderTheMark", "a shooter's own notes\r\n", true, false},
        {"StartAndOtherBytesUnderTheMark", start + QByteArray(zeros.size(), 'x'), true, false},
        {"LongerThanTheBytesUnderTheMark", shots + QByteArray(10, '\0'), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = Numbered(dir, 2);
        TPlayedFatStick fat;
        TFolder folder(dir.path(), fat);
        ASSERT_TRUE(folder.WriteNew(Numbered(dir, 1), ShotLines(1)));
        fat.GoAt(TPlayedFatStick::AtSync);
        EXPECT_THROW(folder.WriteNew(path, shots), ENewFileLeft);
        const QStringList marks = HiddenOf(dir);
        ASSERT_EQ(marks.size(), 1);
        ASSERT_TRUE(marks.front().endsWith(".inplace"));

        // What the stick kept when it came back.
        PutBytes(path, c.Left);
        if (!c.Marked) {
            ASSERT_TRUE(QFile::remove(dir.filePath(marks.front())));
        }
        fat.Back();
        EXPECT_EQ(folder.WriteNewAgain(path, shots), c.Ours);
        EXPECT_EQ(ReadAll(path), c.Ours ? shots : c.Left);
        EXPECT_EQ(FilesOf(dir), (QStringList{"Chrono_001.txt", "Chrono_002.txt"}));
    }
}

// A left file that is never settled (the program ended while the stick was
// away) keeps its mark, so the next start's sweep cuts it back to the whole
// lines before its zero-filled tail.
TEST(FilesOnFat, AZeroFilledTailLeftUnderItsMarkIsCutByTheNextStartsSweep) {
    QTemporaryDir dir;
    const QString path = Numbered(dir, 2);
    const QByteArray shots = ShotLines(500);
    TPlayedFatStick fat;
    TFolder folder(dir.path(), fat);
    fat.GoAt(TPlayedFatStick::AtSync);
    EXPECT_THROW(folder.WriteNew(path, shots), ENewFileLeft);
    // 111 whole lines and a byte of the next, then zeros to the full size.
    PutBytes(path, shots.left(1000) + QByteArray(shots.size() - 1000, '\0'));
    // Tried while the stick is still away: the mark stays.
    EXPECT_THROW(folder.WriteNewAgain(path, shots), ESysError);
    ASSERT_EQ(HiddenOf(dir).size(), 1);

    // The next start; this process holds no lock on the mark.
    const TSweep sweep = TFolder(dir.path()).Sweep();
    ASSERT_EQ(sweep.Cut.size(), 1U);
    EXPECT_EQ(sweep.Cut[0].Lines, 111);
    EXPECT_EQ(sweep.Cut[0].Expected, shots.size());
    EXPECT_EQ(ReadAll(path), ShotLines(111));
    EXPECT_EQ(FilesOf(dir), QStringList{"Chrono_002.txt"});
}

// The left file's folder gone with its stick: nothing is written, the
// folder is not made again (at a fixed mount point that would be on the
// disk beneath), and the mark would stay for the stick's return.
TEST(FilesOnFat, AFolderGoneWithItsLeftFileIsNeverMadeAgain) {
    QTemporaryDir dir;
    const QString stick = dir.filePath("stick");
    ASSERT_TRUE(QDir().mkpath(stick));
    const QString path = stick + QStringLiteral("/Chrono_001.txt");
    TPlayedFatStick fat;
    TFolder folder(stick, fat);
    fat.GoAt(TPlayedFatStick::AtSync);
    EXPECT_THROW(folder.WriteNew(path, ShotLines(10)), ENewFileLeft);
    ASSERT_TRUE(QDir(stick).removeRecursively());
    fat.Back();
    EXPECT_THROW(folder.WriteNewAgain(path, ShotLines(10)), EFolderGone);
    EXPECT_FALSE(QFileInfo::exists(stick));
}

// A file written in place tells, page by page, how much of it is in the
// file; a file that takes its name whole tells nothing.
TEST(FilesOnFat, AFileWrittenInPlaceTellsWhatOfItIsInTheFileAPageAtATime) {
    QTemporaryDir dir;
    const QByteArray shots = ShotLines(1000);
    std::vector<std::int64_t> told;
    const TInPlaceWatch watch([&](std::int64_t bytes) { told.push_back(bytes); });
    const TRefusingFileSystem fat(Fat);
    ASSERT_TRUE(TFolder(dir.path(), fat).WriteNew(Numbered(dir, 1), shots));
    EXPECT_EQ(told, (std::vector<std::int64_t>{4096, 8192, 9000}));
    told.clear();
    ASSERT_TRUE(TFolder(dir.path()).WriteNew(Numbered(dir, 2), shots));
    EXPECT_TRUE(told.empty());
}
