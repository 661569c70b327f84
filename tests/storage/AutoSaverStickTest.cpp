// The real automatic saver and its real folders when the save folder's stick
// goes: pulled out for good while Folder is pointed elsewhere, pulled out
// and put back at a fixed mount point, or stalled in the middle of a file
// written in place, where the count of the shots no file holds must be
// exact at every moment (a second termination request says it).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/core/Files.h"
#include "storage/ProgramFolder.h"
#include "storage/core/AutoSaver.h"
#include "storage/core/ShotsFileWriter.h"
#include "support/FatStick.h"

namespace {

using namespace std::chrono_literals;

// Steps the writer posts to the window, run by the test's thread.
class TPostedSteps {
public:
    void Post(std::function<void()> step) {
        const std::lock_guard<std::mutex> lock(FMutex);
        FSteps.push_back(std::move(step));
    }
    void RunAll() {
        for (;;) {
            std::function<void()> step;
            {
                const std::lock_guard<std::mutex> lock(FMutex);
                if (FSteps.empty()) return;
                step = std::move(FSteps.front());
                FSteps.pop_front();
            }
            step();
        }
    }

private:
    std::mutex FMutex;
    std::deque<std::function<void()>> FSteps;
};

// A FAT stick that stalls (as a stick that stops answering does) at a new
// file's sync or at the second page of its bytes, until released.
class TStallingStick : public TPlayedFatStick {
public:
    enum TStall { Never, AtSync, AtSecondPage };

    void StallAt(TStall stall) {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStall = stall;
        FPages = 0;
    }
    bool Stalled() const {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FStalled;
    }
    void Release() {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FStall = Never;
        }
        FChanged.notify_all();
    }

    ssize_t Write(int fd, const void* bytes, std::size_t size) const override {
        // The mark's length is a few bytes; the file's pages are more.
        if (size > 16) {
            std::unique_lock<std::mutex> lock(FMutex);
            if (FStall == AtSecondPage && ++FPages == 2) Stall(lock);
        }
        return TPlayedFatStick::Write(fd, bytes, size);
    }
    int SyncFile(int fd) const override {
        {
            std::unique_lock<std::mutex> lock(FMutex);
            if (FStall == AtSync) Stall(lock);
        }
        return TPlayedFatStick::SyncFile(fd);
    }

private:
    void Stall(std::unique_lock<std::mutex>& lock) const {
        FStalled = true;
        FChanged.wait(lock, [this] { return FStall == Never; });
        FStalled = false;
    }

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    TStall FStall = Never;
    mutable int FPages = 0;
    mutable bool FStalled = false;
};

QStringList ShotTexts(int from, int to) {
    QStringList shots;
    for (int shot = from; shot <= to; ++shot) shots << QString::number(shot);
    return shots;
}

// The shots of a TXT file: its whole lines, the byte-order mark left out.
QStringList WholeLines(const QString& path) {
    QByteArray bytes = ReadFileBytes(path);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    QStringList lines;
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.trimmed().isEmpty()) lines << QString::fromLatin1(line.trimmed());
    return lines;
}

class AutoSaverOnAStick : public ::testing::Test {
protected:
    void TearDown() override {
        FStick.Release();
        FSaver.reset();
    }

    void WriteSettings(const QString& folder, int perFile) {
        FPerFile = perFile;
        FProgram.WriteIni("[AUTOSAVE]\nAUT=" + QByteArray::number(perFile) + "\nFolder=" +
                          QFile::encodeName(folder) + "\nFileName=Chrono_$\nINDEX=001\n");
    }
    // Folder names another folder now, INDEX as the saver left it.
    void PointFolderAt(const QString& folder) {
        QByteArray ini = FProgram.ReadIni();
        const qsizetype from = ini.indexOf("Folder=");
        ini.replace(from, ini.indexOf('\n', from) - from, "Folder=" + QFile::encodeName(folder));
        FProgram.WriteIni(ini);
    }

    void Start(TAutoSaveDisk disk) {
        TAutoSaverHost host;
        host.FileSettings = [] {
            TShotsFileSettings settings;
            settings.Txt = true;
            return settings;
        };
        host.ShowStatus = [this](const QString& text) { FStatus = text; };
        host.ShotSettings = [this] { return TAutoSaveSettings{FPerFile, true}; };
        host.Post = [this](std::function<void()> step) { FPosted.Post(std::move(step)); };
        FSaver = std::make_unique<TAutoSaver>(std::move(host), std::move(disk));
    }

    void Shots(int from, int to) {
        for (const QString& shot : ShotTexts(from, to)) FSaver->AutoSaveOnShot(shot);
    }
    // Runs what the writer posts until the condition holds.
    bool WaitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            FPosted.RunAll();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    bool Settled() {
        return WaitFor([this] { return FSaver->Settled(); });
    }
    bool CaughtUp() {
        return WaitFor([this] { return FSaver->WaitingFiles() == 0 && FSaver->Settled(); });
    }
    // Closes as the window does; what the close said on the standard error.
    std::string Close() {
        testing::internal::CaptureStderr();
        FSaver->AutoSaveOnClose();
        EXPECT_TRUE(WaitFor([this] { return FSaver->Closed(); }));
        return testing::internal::GetCapturedStderr();
    }

    static QStringList Names(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // The shots of every numbered file of the folder, file by file.
    static QStringList SavedShots(const QString& folder) {
        QStringList shots;
        for (const QString& name : Names(folder))
            if (name.startsWith(QStringLiteral("Chrono_")))
                shots += WholeLines(folder + u'/' + name);
        return shots;
    }

    TProgramFolder FProgram;
    TStallingStick FStick;
    TPostedSteps FPosted;
    QString FStatus;
    int FPerFile = 0;
    std::unique_ptr<TAutoSaver> FSaver;
};

// A batch whose file the stick kept half-made when it went, and the batches
// after it, wait for the stick; once its folder is gone for good and Folder
// names another, they all go there, and the close loses nothing.
TEST_F(AutoSaverOnAStick, AStickThatNeverComesBackHoldsNoShotOnceFolderNamesAnother) {
    const QString stick = FProgram.Root() + QStringLiteral("stick");
    const QString other = FProgram.Root() + QStringLiteral("disk/AUTOSAVE");
    WriteSettings(stick + QStringLiteral("/AUTOSAVE"), 2);
    Start(AutoSaveDisk(FStick));
    Shots(1, 2);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(SavedShots(stick + QStringLiteral("/AUTOSAVE")), ShotTexts(1, 2));

    // The stick goes between the second file's write and its sync.
    FStick.GoAt(TPlayedFatStick::AtSync);
    testing::internal::CaptureStderr();
    Shots(3, 10);
    ASSERT_TRUE(Settled());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FStatus, QStringLiteral("AUTO SAVE: error"));
    EXPECT_EQ(FSaver->WaitingFiles(), 4U);

    // It never comes back; the shooter points Folder at the disk.
    ASSERT_TRUE(QDir(stick).removeRecursively());
    FStick.Back();
    PointFolderAt(other);
    Shots(11, 12);
    ASSERT_TRUE(CaughtUp());
    EXPECT_EQ(Names(other), (QStringList{"Chrono_002.txt", "Chrono_003.txt", "Chrono_004.txt",
                                         "Chrono_005.txt", "Chrono_006.txt"}));
    EXPECT_EQ(SavedShots(other), ShotTexts(3, 12));
    EXPECT_FALSE(QFileInfo::exists(stick)) << "the gone stick's folder is never made again";
    EXPECT_EQ(FSaver->UnsavedShots().load(), 0);
    const std::string told = Close();
    EXPECT_EQ(told.find("could not be saved"), std::string::npos) << told;
}

// While a file written in place stalls, the count of the shots no file holds
// is exactly what the disk lacks: the shots whose whole lines are in the
// stalled file count as saved (a program ended now leaves them there, and
// the next start's sweep keeps every whole line), the others do not.
TEST_F(AutoSaverOnAStick, TheCountOfUnsavedShotsIsExactWhileAFileWrittenInPlaceStalls) {
    struct Case {
        const char* Name;
        TStallingStick::TStall Stall;
        int PerFile;
    };
    // A thousand lines of six bytes make two pages: the first one is in the
    // file when the second stalls.
    const Case cases[] = {
        {"AtTheSync", TStallingStick::AtSync, 3},
        {"AtTheSecondPage", TStallingStick::AtSecondPage, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = FProgram.Root() + QString::fromLatin1(c.Name);
        const int n = c.PerFile;
        WriteSettings(folder, n);
        Start(AutoSaveDisk(FStick));
        Shots(1001, 1000 + n);
        ASSERT_TRUE(Settled());

        FStick.StallAt(c.Stall);
        Shots(1001 + n, 1000 + 2 * n);
        ASSERT_TRUE(WaitFor([&] { return FStick.Stalled(); }));
        // A batch more, and one shot of the next.
        Shots(1001 + 2 * n, 1001 + 3 * n);
        const qsizetype onDisk = SavedShots(folder).size();
        EXPECT_GE(onDisk, n);
        EXPECT_EQ(FSaver->UnsavedShots().load(), 3 * n + 1 - onDisk);

        FStick.Release();
        ASSERT_TRUE(CaughtUp());
        EXPECT_EQ(SavedShots(folder), ShotTexts(1001, 1000 + 3 * n));
        EXPECT_EQ(FSaver->UnsavedShots().load(), 1);
        const std::string told = Close();
        EXPECT_EQ(told.find("could not be saved"), std::string::npos) << told;
        EXPECT_EQ(SavedShots(folder), ShotTexts(1001, 1001 + 3 * n));
        EXPECT_EQ(FSaver->UnsavedShots().load(), 0);
        FSaver.reset();
    }
}

// A save folder removed by hand, on the file system it was seen on, is made
// again: only a folder gone with its file system is waited for.
TEST_F(AutoSaverOnAStick, AFolderRemovedByHandIsMadeAgain) {
    const QString folder = FProgram.Root() + QStringLiteral("shots/AUTOSAVE");
    WriteSettings(folder, 2);
    Start(AutoSaveDisk());
    Shots(1, 2);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(QDir(FProgram.Root() + QStringLiteral("shots")).removeRecursively());
    Shots(3, 4);
    ASSERT_TRUE(CaughtUp());
    EXPECT_EQ(Names(folder), QStringList{"Chrono_002.txt"});
    EXPECT_EQ(SavedShots(folder), ShotTexts(3, 4));
}

// A real FAT stick at a fixed mount point, which stays on the disk beneath
// while the stick is out: the save folder (a folder on the stick, or the
// stick itself) is waited for and never made beneath it; put back, the
// stick takes every waiting file.
TEST_F(AutoSaverOnAStick, AStickPulledAtAFixedMountPointIsWaitedForAndNeverMadeBeneathIt) {
    struct Case {
        const char* Name;
        const char* Folder;  // on the stick
    };
    const Case cases[] = {{"AFolderOnTheStick", "/AUTOSAVE"}, {"TheStickItself", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFatStick stick;
        if (!stick.Mounted()) GTEST_SKIP() << stick.WhyNot();
        const QString folder = stick.Path() + QString::fromLatin1(c.Folder);
        WriteSettings(folder, 2);
        Start(AutoSaveDisk());
        Shots(1, 2);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(SavedShots(folder), ShotTexts(1, 2));

        ASSERT_TRUE(stick.Pull());
        testing::internal::CaptureStderr();
        Shots(3, 6);
        ASSERT_TRUE(Settled());
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(FStatus, QStringLiteral("AUTO SAVE: error"));
        EXPECT_NE(told.find("is gone"), std::string::npos) << told;
        EXPECT_TRUE(Names(stick.Path()).isEmpty()) << "nothing is made beneath the mount point";
        EXPECT_EQ(FSaver->UnsavedShots().load(), 4);

        ASSERT_TRUE(stick.PlugBack());
        Shots(7, 8);
        ASSERT_TRUE(CaughtUp());
        EXPECT_EQ(SavedShots(folder), ShotTexts(1, 8));
        EXPECT_EQ(FSaver->UnsavedShots().load(), 0);
        FSaver.reset();
    }
}

}  // namespace
