// Automatic saving in the real program, as it goes wrong on a range: the
// program killed outright and started again, two copies started from one
// folder sharing their settings and save folder, a save folder that refuses
// files for a while or until the end. Whatever happens, every shot saved
// stays saved and no shot is in two files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "ProgramHarness.h"
#include "X11Display.h"
#include "platform/core/IniFile.h"

namespace {

// A folder that stops answering: every open in it waits for an answer that
// never comes, as on a stick whose driver hangs (fanotify's permission
// events; the kernel answers them itself once this goes).
class TStalledFolder {
public:
    explicit TStalledFolder(const QString& folder) {
        FFd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
        if (FFd < 0) return;
        if (::fanotify_mark(FFd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD | FAN_ONDIR,
                            AT_FDCWD, QFile::encodeName(folder).constData()) != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TStalledFolder() {
        if (FFd >= 0) ::close(FFd);
    }
    TStalledFolder(const TStalledFolder&) = delete;
    TStalledFolder& operator=(const TStalledFolder&) = delete;

    bool Works() const { return FFd >= 0; }
    // An open in the folder waits (for ever) for its answer.
    bool Held() const {
        pollfd ready{FFd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }

private:
    int FFd = -1;
};

// A file system frozen as fsfreeze freezes it: a write into it waits in the
// kernel, where no signal reaches it, until it thaws. An ext4 image mounted
// through a loop device, where the test may mount one (root, the tools
// there); WhyNot() says why not.
class TFrozenFileSystem {
public:
    TFrozenFileSystem(const QString& image, const QString& mountPoint) : FMountPoint(mountPoint) {
        if (::geteuid() != 0) {
            FWhyNot = "mounting a file system to freeze needs root";
            return;
        }
        for (const char* tool : {"mkfs.ext4", "mount", "umount"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
                QStandardPaths::findExecutable(
                    QString::fromLatin1(tool),
                    {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")})
                    .isEmpty()) {
                FWhyNot = std::string(tool) + " is not installed";
                return;
            }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            FWhyNot = "no room for the image";
            return;
        }
        file.close();
        if (!QDir().mkpath(mountPoint) || Run("mkfs.ext4", {"-q", "-F", image}) != 0 ||
            Run("mount", {"-o", "loop", image, mountPoint}) != 0) {
            FWhyNot = "the image cannot be made or mounted (no loop devices?)";
            return;
        }
        FMounted = true;
    }
    ~TFrozenFileSystem() {
        Thaw();
        // Lazily: a program the kernel held may still have a file open there.
        if (FMounted) Run("umount", {"-l", FMountPoint});
    }
    TFrozenFileSystem(const TFrozenFileSystem&) = delete;
    TFrozenFileSystem& operator=(const TFrozenFileSystem&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& WhyNot() const { return FWhyNot; }

    bool Freeze() {
        const int fd = ::open(QFile::encodeName(FMountPoint).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        FFrozen = ::ioctl(fd, FIFREEZE, 0) == 0;
        ::close(fd);
        return FFrozen;
    }
    void Thaw() {
        if (!FFrozen) return;
        const int fd = ::open(QFile::encodeName(FMountPoint).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::ioctl(fd, FITHAW, 0);
            ::close(fd);
        }
        FFrozen = false;
    }

private:
    static int Run(const char* program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QString::fromLatin1(program), arguments);
        if (!process.waitForFinished(DeadlineMs)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString FMountPoint;
    bool FMounted = false;
    bool FFrozen = false;
    std::string FWhyNot;
};

// The program's automatic-save writer waits in the kernel, where no signal
// reaches it (state D).
bool WriterHeldByKernel(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (ReadFileBytes(tasks + "/" + task + "/comm").trimmed() != "autosave-writer") continue;
        // "<tid> (<name>) <state> ...": the state follows the name's ")".
        const QByteArray stat = ReadFileBytes(tasks + "/" + task + "/stat");
        const qsizetype name = stat.lastIndexOf(')');
        return name >= 0 && stat.mid(name + 2, 1) == "D";
    }
    return false;
}

// The signal waits for the process to take it.
bool SignalPending(qint64 pid, int signal) {
    const QList<QByteArray> lines =
        ReadFileBytes(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("ShdPnd:") && !line.startsWith("SigPnd:")) continue;
        if ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1) return true;
    }
    return false;
}

// One running copy of the program with its own chronograph.
struct TCopy {
    TPseudoTerminal Terminal;
    QProcess Process;
    QString ErrorFile;  // its standard error
};

}  // namespace

class AutoSaveEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FFolder.Make(TARVEX_PROGRAM, "tarvex"));
        FIni = FFolder.Ini();
    }

    void TearDown() override {
        for (TCopy& copy : FCopies) KillIfRunning(copy.Process);
    }

    QString Path(const QString& relative) const { return FFolder.Path(relative); }
    QString Saved(const QString& name) const { return Path("Prog/AUTOSAVE/" + name); }
    QStringList SavedFiles() const {
        return QDir(Path("Prog/AUTOSAVE")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The settings file of both copies: an indexed automatic save every
    // perFile shots in TXT, the port that the next copy to start opens.
    void WriteSettings(const TCopy& copy, int perFile) {
        ASSERT_TRUE(WriteFile(
            FIni, "[Settings]\nComPort=" + copy.Terminal.SlavePath().toUtf8() +
                      "\nOpenCom=1\nTXT=1\n[AUTOSAVE]\nAUT=" + QByteArray::number(perFile) +
                      "\nFolder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n"));
    }

    // Starts a copy on the port named in the settings file and waits until
    // it has opened the port and flushed its input. Offscreen, unless an X
    // display is given.
    void Start(TCopy& copy, const QString& x11Display = QString()) {
        ASSERT_TRUE(WatchForFlush(copy.Terminal));
        // A file, never a pipe that nobody reads while the test waits.
        copy.ErrorFile = Path(QStringLiteral("stderr-%1.txt").arg(FStarts++));
        copy.Process.setStandardErrorFile(copy.ErrorFile);
        QProcessEnvironment environment = FFolder.Environment();
        if (!x11Display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), x11Display);
            // The X keyboard library hands strndup a name without its final
            // zero, which AddressSanitizer's strict string checks read past:
            // a finding in a system library, not in the program.
            const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
            if (!asan.isEmpty())
                environment.insert(QStringLiteral("ASAN_OPTIONS"),
                                   asan + QStringLiteral(":strict_string_checks=0"));
        }
        ASSERT_NO_FATAL_FAILURE(FFolder.Start(copy.Process, environment));
        ASSERT_TRUE(WaitForPortOpen(copy.Process, copy.Terminal))
            << "the program did not open its port"
            << (copy.Process.state() == QProcess::NotRunning ? " (it ended)" : "");
    }

    // Sends shots and then enough empty lines that the write only returns
    // once the program has read the shots: what the port's buffers hold
    // then is the empty lines alone.
    void SendAndWaitUntilRead(TCopy& copy, const QByteArray& shots) {
        ASSERT_TRUE(copy.Terminal.Write(shots));
        ASSERT_TRUE(copy.Terminal.Write(QByteArray(256 * 1024, '\n')));
    }

    // Starts a copy saving every 20 shots, stalls its automatic-save folder
    // once the start has looked into it, and sends 20 shots: the first
    // file's write hangs in the folder. Skips where fanotify cannot stall.
    void StartWithTheFirstFileStalled(TCopy& copy, std::unique_ptr<TStalledFolder>& stalled,
                                      const QString& x11Display = QString()) {
        WriteSettings(copy, 20);
        ASSERT_NO_FATAL_FAILURE(StartAndStall(copy, stalled, x11Display));
        ASSERT_TRUE(copy.Terminal.Write(ShotLines(1, 20)));
        ASSERT_TRUE(WaitFor([&] { return stalled->Held(); }));
    }

    // Starts a copy on the settings written and stalls its automatic-save
    // folder once the start has made it. Skips where fanotify cannot stall.
    void StartAndStall(TCopy& copy, std::unique_ptr<TStalledFolder>& stalled,
                       const QString& x11Display) {
        ASSERT_NO_FATAL_FAILURE(Start(copy, x11Display));
        ASSERT_TRUE(WaitFor([&] { return QFileInfo(Path("Prog/AUTOSAVE")).isDir(); }));
        stalled = std::make_unique<TStalledFolder>(Path("Prog/AUTOSAVE"));
        if (!stalled->Works())
            GTEST_SKIP() << "fanotify permission events: " << std::strerror(errno);
    }

    // The window of the copy on the display, once it is shown.
    std::uint32_t WindowOf(TX11Display& display, const TCopy& copy) {
        std::uint32_t window = 0;
        WaitFor([&] { return (window = display.ClosableWindowOf(copy.Process.processId())) != 0; });
        return window;
    }

    // Closes the window as the shooter does who, seeing the close wait,
    // closes it again: until it is gone. (A close before the program has
    // shown the wait leaves the close going on.)
    bool CloseUntilGone(TX11Display& display, const TCopy& copy, std::uint32_t window) {
        QDeadlineTimer nextClose;
        return WaitFor([&] {
            if (display.ClosableWindowOf(copy.Process.processId()) == 0) return true;
            if (nextClose.hasExpired()) {
                display.AskToClose(window);
                nextClose.setRemainingTime(200);
            }
            return false;
        });
    }

    // The program ended before the stalled file was written, and said that
    // its 20 shots are in no file.
    void ExpectTheStalledShotsSaidLost(TCopy& copy, std::unique_ptr<TStalledFolder>& stalled) {
        const QByteArray told = ReadFileBytes(copy.ErrorFile);
        EXPECT_TRUE(
            told.contains("AUTO SAVE: 20 shots could not be saved: the program was ended "
                          "before they were written"))
            << told.toStdString();
        // (The test's own look into the folder would wait as well.)
        stalled.reset();
        EXPECT_TRUE(SavedFiles().isEmpty());
    }

    // SIGTERM; returns what the program said on the standard error.
    QByteArray Terminate(TCopy& copy) {
        EndWith(copy.Process, SIGTERM);
        return ReadFileBytes(copy.ErrorFile);
    }

    TProgramFolder FFolder;
    QString FIni;
    std::array<TCopy, 2> FCopies;
    int FStarts = 0;
};

TEST_F(AutoSaveEndToEnd, StartAfterAKillNeverWritesOverTheFilesBeforeIt) {
    TCopy& copy = FCopies[0];
    WriteSettings(copy, 10);
    ASSERT_NO_FATAL_FAILURE(Start(copy));
    ASSERT_TRUE(copy.Terminal.Write(ShotLines(1, 25)));
    ASSERT_TRUE(
        WaitFor([&] { return Values(ReadFileBytes(Saved("Chrono_002.txt"))).size() == 10; }));
    ASSERT_EQ(::kill(pid_t(copy.Process.processId()), SIGKILL), 0);
    ASSERT_TRUE(copy.Process.waitForFinished(DeadlineMs));
    const QByteArray first = ReadFileBytes(Saved("Chrono_001.txt"));
    const QByteArray second = ReadFileBytes(Saved("Chrono_002.txt"));
    EXPECT_EQ(Values(first), Numbers(1, 10));
    EXPECT_EQ(Values(second), Numbers(11, 20));

    // As if the kill came between the second file and its INDEX, twice
    // over: INDEX still names the first file.
    // Put in by hand (the killed copy wrote the file a moment ago, so a
    // settings write of this process would be put off, not made).
    ASSERT_TRUE(WriteFile(
        FIni, QString::fromUtf8(ReadFileBytes(FIni))
                  .replace(QRegularExpression("INDEX=(?!001\\b)\\d+"), QStringLiteral("INDEX=001"))
                  .toUtf8()));
    ASSERT_EQ(Setting(FIni, "AUTOSAVE", "INDEX"), QStringLiteral("001"));
    ASSERT_NO_FATAL_FAILURE(Start(copy));
    ASSERT_TRUE(copy.Terminal.Write(ShotLines(101, 120)));
    ASSERT_TRUE(
        WaitFor([&] { return Values(ReadFileBytes(Saved("Chrono_004.txt"))).size() == 10; }));
    const QByteArray told = Terminate(copy);

    EXPECT_EQ(ReadFileBytes(Saved("Chrono_001.txt")), first);
    EXPECT_EQ(ReadFileBytes(Saved("Chrono_002.txt")), second);
    EXPECT_EQ(Values(ReadFileBytes(Saved("Chrono_003.txt"))), Numbers(101, 110));
    EXPECT_EQ(Values(ReadFileBytes(Saved("Chrono_004.txt"))), Numbers(111, 120));
    EXPECT_EQ(SavedFiles(), (QStringList{"Chrono_001.txt", "Chrono_002.txt", "Chrono_003.txt",
                                         "Chrono_004.txt"}));
    EXPECT_TRUE(told.contains("Chrono_001.txt exists already; saved as Chrono_003.txt"))
        << told.toStdString();
    EXPECT_EQ(Setting(FIni, "AUTOSAVE", "INDEX"), QStringLiteral("005"));
}

TEST_F(AutoSaveEndToEnd, TwoCopiesInOneFolderKeepEachOthersFiles) {
    // One settings file: each copy opens the port it names at its start,
    // and writes that name back once the port is open. The name is given
    // with a blank after it, so that the moment the first copy has written
    // it back shows, and only then is the second copy's port put in.
    WriteSettings(FCopies[0], 10);
    const QByteArray firstPort = "ComPort=" + FCopies[0].Terminal.SlavePath().toUtf8();
    ASSERT_TRUE(WriteFile(FIni, ReadFileBytes(FIni).replace(firstPort, firstPort + ' ')));
    ASSERT_NO_FATAL_FAILURE(Start(FCopies[0]));
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(FIni).contains(firstPort + '\n'); }))
        << ReadFileBytes(FIni).toStdString();
    // By hand: the first copy wrote the file a moment ago.
    ASSERT_TRUE(WriteFile(
        FIni, ReadFileBytes(FIni).replace(
                  firstPort + '\n', "ComPort=" + FCopies[1].Terminal.SlavePath().toUtf8() + '\n')));
    ASSERT_NO_FATAL_FAILURE(Start(FCopies[1]));

    // Both flood at once, in slices, so that their files interleave.
    constexpr int Shots = 3000;
    for (int from = 0; from < Shots; from += 100) {
        ASSERT_TRUE(FCopies[0].Terminal.Write(ShotLines(10000 + from, 10000 + from + 99)));
        ASSERT_TRUE(FCopies[1].Terminal.Write(ShotLines(50000 + from, 50000 + from + 99)));
    }
    // Every batch ends in a file: 600 of them, whatever their numbers.
    ASSERT_TRUE(WaitFor([&] { return SavedFiles().size() >= 2 * Shots / 10; }))
        << SavedFiles().size();
    Terminate(FCopies[0]);
    Terminate(FCopies[1]);

    QList<QByteArray> all;
    for (const QString& file : SavedFiles()) {
        const QList<QByteArray> values = Values(ReadFileBytes(Saved(file)));
        EXPECT_EQ(values.size(), 10) << file.toStdString();
        all += values;
    }
    std::sort(all.begin(), all.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(all, Numbers(10000, 10000 + Shots - 1) + Numbers(50000, 50000 + Shots - 1));
}

TEST_F(AutoSaveEndToEnd, RefusingSaveFolderLosesNoShot) {
    // A plain file where the save folder should be, as good as a full disk.
    const QString blocker = Path("Prog/AUTOSAVE");
    TCopy& copy = FCopies[0];
    WriteSettings(copy, 10);
    ASSERT_TRUE(WriteFile(blocker, "x"));
    ASSERT_NO_FATAL_FAILURE(Start(copy));

    // Space comes back: the next full batch brings every waiting one.
    SendAndWaitUntilRead(copy, ShotLines(1, 500));
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(copy.Terminal.Write(ShotLines(501, 510)));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(Saved("Chrono_051.txt")); }));
    QList<QByteArray> saved;
    for (const QString& file : SavedFiles()) saved += Values(ReadFileBytes(Saved(file)));
    EXPECT_EQ(saved, Numbers(1, 510));

    // The folder refuses again; it takes files again only after the last
    // shot: the batches still waiting go on closing, and the unfinished
    // one in a last, shorter file.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    ASSERT_TRUE(WriteFile(blocker, "x"));
    SendAndWaitUntilRead(copy, ShotLines(1001, 1205));
    ASSERT_TRUE(QFile::remove(blocker));
    // (The refusals while the shots came in were told on the standard error.)
    EXPECT_FALSE(Terminate(copy).contains("could not be saved on closing")) << "";
    saved.clear();
    for (const QString& file : SavedFiles()) saved += Values(ReadFileBytes(Saved(file)));
    EXPECT_EQ(saved, Numbers(1001, 1205));
    EXPECT_EQ(Setting(FIni, "AUTOSAVE", "INDEX"), QStringLiteral("073"));

    // Still refused on closing: the standard error says what was not saved.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    ASSERT_TRUE(WriteFile(blocker, "x"));
    ASSERT_NO_FATAL_FAILURE(Start(copy));
    SendAndWaitUntilRead(copy, ShotLines(2001, 2035));
    const QByteArray told = Terminate(copy);
    EXPECT_TRUE(told.contains("AUTO SAVE: 35 shots could not be saved on closing"))
        << told.toStdString();
    EXPECT_EQ(ReadFileBytes(blocker), "x");
}

// A stick that does not answer from the start: the program starts all the
// same (the port opens and shots come). Shots are saved once the stick
// answers when it holds the automatic-save folder, and at once when it
// holds another save folder.
TEST_F(AutoSaveEndToEnd, ASaveFolderStalledFromTheStartNeverHoldsTheStart) {
    struct Case {
        const char* Stalled;
        bool SavedWhileStalled;
    };
    for (const Case c : {Case{"Prog/AUTOSAVE", false}, Case{"Prog/IMG", true}}) {
        SCOPED_TRACE(c.Stalled);
        TCopy& copy = FCopies[0];
        WriteSettings(copy, 20);
        ASSERT_TRUE(QDir(Path("Prog/AUTOSAVE")).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Path(c.Stalled)));
        auto stalled = std::make_unique<TStalledFolder>(Path(c.Stalled));
        if (!stalled->Works())
            GTEST_SKIP() << "fanotify permission events: " << std::strerror(errno);

        ASSERT_NO_FATAL_FAILURE(Start(copy));
        // The start looked into the folder, and waits there still.
        ASSERT_TRUE(WaitFor([&] { return stalled->Held(); }));
        ASSERT_TRUE(copy.Terminal.Write(ShotLines(1, 20)));
        const auto saved = [&] {
            return Values(ReadFileBytes(Saved("Chrono_001.txt"))).size() == 20;
        };
        if (c.SavedWhileStalled) {
            ASSERT_TRUE(WaitFor(saved));
            EXPECT_TRUE(stalled->Held());
        }

        // The stick answers: the shots taken meanwhile are in their file.
        stalled.reset();
        ASSERT_TRUE(WaitFor(saved));
        EXPECT_EQ(Values(ReadFileBytes(Saved("Chrono_001.txt"))), Numbers(1, 20));
        Terminate(copy);
        EXPECT_EQ(SavedFiles(), QStringList{"Chrono_001.txt"});
    }
}

TEST_F(AutoSaveEndToEnd, ASecondSigtermEndsACloseStuckOnAStalledFolderAndSaysWhatItLoses) {
    TCopy& copy = FCopies[0];
    std::unique_ptr<TStalledFolder> stalled;
    StartWithTheFirstFileStalled(copy, stalled);
    if (IsSkipped() || HasFatalFailure()) return;
    const qint64 pid = copy.Process.processId();
    // The close waits for the file, the window still answering.
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return !SignalPending(pid, SIGTERM); }));
    EXPECT_FALSE(copy.Process.waitForFinished(500));

    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(copy.Process.waitForFinished(DeadlineMs));
    EXPECT_EQ(copy.Process.exitCode(), 128 + SIGTERM);
    ExpectTheStalledShotsSaidLost(copy, stalled);
}

// The same through the window: the window manager's close (the close button,
// Alt+F4) on Qt's X11 platform, which holds such a close back with the
// user's clicks and keys while it is told to leave those out. Closes that
// come before the program has shown the wait leave the close going on; once
// it has, closing again ends it.
TEST_F(AutoSaveEndToEnd, ClosingAgainAfterTheWaitWasShownEndsACloseStuckOnAStalledFolder) {
    TX11Display display;
    if (!display.Started()) GTEST_SKIP() << display.WhyNot();
    TCopy& copy = FCopies[0];
    std::unique_ptr<TStalledFolder> stalled;
    StartWithTheFirstFileStalled(copy, stalled, display.Name());
    if (IsSkipped() || HasFatalFailure()) return;
    const std::uint32_t window = WindowOf(display, copy);
    ASSERT_NE(window, 0u) << "no window of the program on " << display.Name().toStdString();

    ASSERT_TRUE(display.AskToClose(window));
    ASSERT_TRUE(CloseUntilGone(display, copy, window))
        << "closing again did not end a close stuck on the folder";
    ASSERT_TRUE(copy.Process.waitForFinished(DeadlineMs));
    EXPECT_EQ(copy.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.Process.exitCode(), 1);
    ExpectTheStalledShotsSaidLost(copy, stalled);
}

// A double click on the close button: two closes a fifth of a second apart
// while the folder takes its time. The second one is no request to give up
// the shots: the close goes on, writes the unfinished batch and keeps the
// closing choices (the "Chart" box, ticked, is written to the settings file).
TEST_F(AutoSaveEndToEnd, ADoubleClickOnTheCloseKeepsEveryShotAndTheClosingChoices) {
    TX11Display display;
    if (!display.Started()) GTEST_SKIP() << display.WhyNot();
    TCopy& copy = FCopies[0];
    WriteSettings(copy, 5);
    std::unique_ptr<TStalledFolder> stalled;
    StartAndStall(copy, stalled, display.Name());
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Setting(FIni, "Settings", "CheckBoxScroll"), QStringLiteral("<none>"));
    SendAndWaitUntilRead(copy, ShotLines(1, 3));
    const std::uint32_t window = WindowOf(display, copy);
    ASSERT_NE(window, 0u) << "no window of the program on " << display.Name().toStdString();

    const QDeadlineTimer secondClick(200);
    ASSERT_TRUE(display.AskToClose(window));
    // The close waits for the folder.
    ASSERT_TRUE(WaitFor([&] { return stalled->Held(); }));
    while (!secondClick.hasExpired()) ::usleep(10000);
    ASSERT_TRUE(display.AskToClose(window));
    // The folder answers a moment later.
    ::usleep(300000);
    stalled.reset();

    ASSERT_TRUE(copy.Process.waitForFinished(DeadlineMs));
    EXPECT_EQ(copy.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.Process.exitCode(), 0);
    const QByteArray told = ReadFileBytes(copy.ErrorFile);
    EXPECT_FALSE(told.contains("could not be saved")) << told.toStdString();
    EXPECT_EQ(Values(ReadFileBytes(Saved("Chrono_001.txt"))), Numbers(1, 3));
    EXPECT_EQ(Setting(FIni, "Settings", "CheckBoxScroll"), QStringLiteral("1"));
}

// A stick whose driver hangs for good: the writer waits in the kernel, where
// nothing wakes it, so the process cannot end until the file system thaws.
// The end the shooter asks for (closing again once the wait was shown, or a
// second SIGTERM) takes the window away at once all the same, and says
// what it loses.
TEST_F(AutoSaveEndToEnd, TheWindowGoesAtOnceWhenTheEndComesWhileTheKernelHoldsTheWriter) {
    TX11Display display;
    if (!display.Started()) GTEST_SKIP() << display.WhyNot();
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "a second SIGTERM" : "closing again");
        TCopy& copy = FCopies[0];
        const QString stick = Path(QStringLiteral("stick-%1").arg(int(bySignal)));
        TFrozenFileSystem frozen(stick + ".img", stick);
        if (!frozen.Mounted()) GTEST_SKIP() << frozen.WhyNot();
        WriteSettings(copy, 20);
        ASSERT_TRUE(WriteFile(
            FIni, ReadFileBytes(FIni).replace("Folder=./AUTOSAVE",
                                              "Folder=" + QFile::encodeName(stick) + "/AUTOSAVE")));
        ASSERT_NO_FATAL_FAILURE(Start(copy, display.Name()));
        ASSERT_TRUE(WaitFor([&] { return QFileInfo(stick + "/AUTOSAVE").isDir(); }));
        const std::uint32_t window = WindowOf(display, copy);
        ASSERT_NE(window, 0u) << "no window of the program on " << display.Name().toStdString();
        const qint64 pid = copy.Process.processId();
        ASSERT_TRUE(frozen.Freeze()) << std::strerror(errno);
        ASSERT_TRUE(copy.Terminal.Write(ShotLines(1, 20)));
        ASSERT_TRUE(WaitFor([&] { return WriterHeldByKernel(pid); }));

        if (bySignal) {
            ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
            ASSERT_TRUE(WaitFor([&] { return !SignalPending(pid, SIGTERM); }));
            ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
            ASSERT_TRUE(WaitFor([&] { return display.ClosableWindowOf(pid) == 0; }))
                << "the window stayed after a second SIGTERM";
        } else {
            ASSERT_TRUE(display.AskToClose(window));
            ASSERT_TRUE(CloseUntilGone(display, copy, window)) << "the window stayed";
        }
        // Gone while the kernel still holds the writer, and the process with it.
        EXPECT_TRUE(WriterHeldByKernel(pid));
        EXPECT_TRUE(WaitFor([&] {
            return ReadFileBytes(copy.ErrorFile)
                .contains(
                    "AUTO SAVE: 20 shots could not be saved: the program was ended before "
                    "they were written");
        })) << ReadFileBytes(copy.ErrorFile).toStdString();

        frozen.Thaw();
        ASSERT_TRUE(copy.Process.waitForFinished(DeadlineMs));
        EXPECT_EQ(copy.Process.exitCode(), bySignal ? 128 + SIGTERM : 1);
    }
}
