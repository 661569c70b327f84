// The settings file and the save files on a real FAT stick (an image mounted
// through FUSE), where the machine lets a test mount one: FAT gives no hard
// links and no unnamed files, and keeps file times in steps of two seconds.
#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "storage/ProgramFolder.h"
#include "storage/core/OutputNaming.h"
#include "storage/core/Settings.h"
#include "storage/core/SettingsSnapshot.h"
#include "support/FatStick.h"

namespace {

using namespace std::chrono_literals;

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(OnAFatStick, NewAndReplacedFilesAreWrittenWholeAndLeaveNothingElse) {
    const TFatStick stick;
    if (!stick.Mounted()) GTEST_SKIP() << stick.WhyNot();
    const QString folder = stick.Path() + QStringLiteral("/AUTOSAVE");
    ASSERT_TRUE(QDir().mkpath(folder));

    TFolder writer(folder);
    const QByteArray shots = QByteArray("812.35\r\n").repeated(500);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(writer.WriteNew(folder + QStringLiteral("/Chrono_00%1.txt").arg(i), shots));
    // A name that is taken stays as it was.
    EXPECT_FALSE(writer.WriteNew(folder + QStringLiteral("/Chrono_002.txt"), "other"));
    writer.WriteReplacing(folder + QStringLiteral("/Chrono.txt"), "801\r\n");
    writer.WriteReplacing(folder + QStringLiteral("/Chrono.txt"), "801\r\n802\r\n");

    // Written in place under their names: FAT has neither links nor
    // unnamed files.
    EXPECT_EQ(writer.NewFileMethod(), TNewFileMethod::InPlace);
    EXPECT_EQ(Entries(folder),
              (QStringList{"Chrono.txt", "Chrono_001.txt", "Chrono_002.txt", "Chrono_003.txt"}));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("/Chrono_00%1.txt").arg(i)), shots);
    EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("/Chrono.txt")), "801\r\n802\r\n");
    EXPECT_EQ(SweepTemporaryFiles(folder).Removed, 0);
}

// A new file a failed write left on the stick (its mark beside it) is
// settled where it stands: completed when it holds a start of the bytes,
// kept when it holds them all, left alone when it is another's.
TEST(OnAFatStick, AFileLeftByAFailedWriteIsCompletedInItsPlaceOrLeftAlone) {
    const TFatStick stick;
    if (!stick.Mounted()) GTEST_SKIP() << stick.WhyNot();
    const QString folder = stick.Path() + QStringLiteral("/AUTOSAVE");
    ASSERT_TRUE(QDir().mkpath(folder));
    TFolders folders;
    const QByteArray shots = QByteArray("812.35\r\n").repeated(500);
    struct Case {
        const char* Name;
        QByteArray Left;
        bool Ours;
    };
    const Case cases[] = {
        {"Whole", shots, true},
        {"Half", shots.left(shots.size() / 2), true},
        {"Empty", QByteArray(), true},
        {"Another", "801\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = folder + QStringLiteral("/Chrono_%1.txt").arg(c.Name);
        QFile left(path);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        ASSERT_EQ(left.write(c.Left), c.Left.size());
        left.close();
        EXPECT_EQ(folders.Of(path).WriteNewAgain(path, shots), c.Ours);
        EXPECT_EQ(ReadFileBytes(path), c.Ours ? shots : c.Left);
    }
    EXPECT_EQ(Entries(folder).size(), 4);
    EXPECT_EQ(SweepTemporaryFiles(folder).Removed, 0);
}

// An editor saving the settings file on the stick empties it and writes it
// again moments later; within one of FAT's two-second steps the file's time
// can read as before. A reading without the last keys is held back while
// the time stays, and counts once the time shows the file at rest: a cut
// the user made.
TEST(OnAFatStick, ASettingsFileReadCutIsHeldBackUntilItsTimeShowsItAtRest) {
    const TFatStick stick;
    if (!stick.Mounted()) GTEST_SKIP() << stick.WhyNot();
    const TProgramFolder program(stick.Path());
    ASSERT_TRUE(program.IsValid());
    const QByteArray shots = QFile::encodeName(stick.Path()) + "/Shots";
    const QByteArray whole = "[Settings]\nCNV=1\n[AUTOSAVE]\nAUT=3\nFolder=" + shots +
                             "\nFileName=Chrono_$\nINDEX=012\n";
    const QByteArray cut = whole.left(whole.lastIndexOf("Folder"));

    program.WriteIni(whole);
    TSettingsSnapshot snapshot(IniPath());
    ASSERT_EQ(snapshot.Current().AutoSaveCount, 3);
    struct stat old {};
    const QByteArray ini = QFile::encodeName(program.Ini());
    ASSERT_EQ(::stat(ini.constData(), &old), 0);
    // FAT's times: whole seconds, the change time no finer.
    EXPECT_EQ(old.st_mtim.tv_nsec, 0);
    EXPECT_EQ(old.st_ctim.tv_nsec, 0);

    // Cut back to its first keys (fusefat cannot empty a file), its time
    // reading as before, as it can within one of FAT's steps.
    ASSERT_EQ(::truncate(ini.constData(), cut.size()), 0);
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, ini.constData(), times, 0), 0);
    EXPECT_TRUE(snapshot.Current().AutoSaveIndexed);
    EXPECT_EQ(BuildOutputPath("AUTOSAVE", ".csv", ""), shots + "/Chrono_012.csv");
    EXPECT_EQ(program.ReadIni().toStdString(), cut.toStdString())
        << "nothing is written back into a cut file";

    // Its time moves on and shows it at rest: a cut the user made.
    SetModifiedTime(program.Ini(), -7200);
    EXPECT_FALSE(snapshot.Current().AutoSaveIndexed);
    EXPECT_EQ(BuildOutputPath("AUTOSAVE", ".csv", ""), program.Prog() + "AUTOSAVE/Chrono_001.csv");
    EXPECT_EQ(program.ReadIni(), cut + "Folder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n");
}

}  // namespace
