// The settings that live shots read (CNV, AUT) through a real form: the shots
// open no settings file while it stays as it was, and a user's edit of the
// file while the program runs counts from the next shot on.
#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/core/IniFile.h"
#include "series/core/Energy.h"
#include "support/FormFixture.h"
#include "support/FormProbe.h"
#include "support/OpenCounter.h"

namespace {

class SettingsSnapshot : public FormFixture {
protected:
    // The automatic save's writer has done what the shots fed so far ask.
    bool SaverSettled() {
        return WaitFor([this] { return TForm1Probe::AutoSaver(Form()).Settled(); });
    }

    static QStringList Shots(int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i) lines.append(QString::number(700 + i % 200));
        return lines;
    }
};

}  // namespace

TEST_F(SettingsSnapshot, LiveShotsOpenNoSettingsFileAndSeeEditsAtTheNextShot) {
    WriteTextFile(IniFilePath(), "[Settings]\nCNV=0\nMU=10\n[AUTOSAVE]\nAUT=0\n");
    StartFormOffline();
    // The file was written a moment ago: the clock is moved on so that the
    // reading taken at start-up counts as settled whatever the machine's
    // speed (a file read within a timestamp tick of its change is read again).
    TIniFileTestClock clock;
    clock.Advance(std::chrono::minutes(1));
    Feed({"700"});

    TOpenCounter opens(IniFilePath());
    ASSERT_TRUE(opens.IsValid());
    Feed(Shots(200));
    EXPECT_EQ(opens.Take(), 0);
    EXPECT_EQ(MemoLines().size(), 201);

    // AUT edited by hand: the second shot after it is saved automatically.
    WriteIniValue("AUTOSAVE", "AUT", "2");
    Feed({"801"});
    ASSERT_TRUE(SaverSettled());
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("AUTOSAVE/Chrono_001.csv")));
    Feed({"802"});
    ASSERT_TRUE(SaverSettled());
    EXPECT_TRUE(ReadFileBytes(FDir.filePath("AUTOSAVE/Chrono_001.csv")).contains("802"));
    WriteIniValue("AUTOSAVE", "AUT", "0");
    Feed({"803", "804"});
    ASSERT_TRUE(SaverSettled());
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("AUTOSAVE/Chrono_002.csv")));

    // CNV edited by hand: with a weight box that holds no number, only CNV
    // mode (the stored grams) gives the shot an energy.
    Form().Edit1->SetText(QStringLiteral("x"));
    Feed({"800"});
    const QString plain = Form().Label15->Caption();
    WriteIniValue("Settings", "CNV", "1");
    Feed({"800"});
    EXPECT_NE(Form().Label15->Caption(), plain);
    EXPECT_EQ(Form().Label15->Caption(), EnergyText(CnvShotEnergy(800.0, 1.0, true)));
    WriteIniValue("Settings", "CNV", "0");
    Feed({"800"});
    EXPECT_EQ(Form().Label15->Caption(), plain);
}

// An editor saving the settings file in place while shots come: it empties
// the file, or has written it only in part, and writes it whole moments
// later, with the INDEX it loaded. Shots that read it in between keep the
// settings they had: every shot is saved once, in the stick's folder,
// numbered, no earlier file is written over and no default goes into the
// file. The file's modification time is put back to the old one, as FAT on
// FUSE shows it. The clocks are the test's, so that a write that waits for
// the file moves them instead of sleeping.
TEST_F(SettingsSnapshot, AnEditorSavingTheFileMovesDropsAndOverwritesNoShot) {
    TIniFileTestClock clock;
    const QString stick = FDir.filePath("Stick");
    ASSERT_TRUE(QDir().mkpath(stick));
    // An earlier run's file under the INDEX the editor holds.
    WriteTextFile(stick + "/Chrono_012.txt", "earlier run\n");
    const QByteArray whole = "[Settings]\nCNV=0\nTXT=1\nOpenCom=\n[AUTOSAVE]\nAUT=3\nFolder=" +
                             QFile::encodeName(stick) + "\nFileName=Chrono_$\nINDEX=012\n";
    WriteTextFile(IniFilePath(), whole);
    StartFormOffline();
    const QByteArray started = ReadFileBytes(IniFilePath());

    const QByteArray cuts[] = {"", started.left(started.lastIndexOf("INDEX")),
                               started.left(started.lastIndexOf("Folder"))};
    const QByteArray ini = QFile::encodeName(IniFilePath());
    QStringList shots;
    for (const QByteArray& cut : cuts) {
        struct stat old {};
        ASSERT_EQ(::stat(ini.constData(), &old), 0);
        WriteTextFile(IniFilePath(), cut);
        const timespec times[2] = {old.st_atim, old.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, ini.constData(), times, 0), 0);
        const QStringList batch{QString::number(700 + shots.size()),
                                QString::number(701 + shots.size()),
                                QString::number(702 + shots.size())};
        Feed(batch);
        shots += batch;
        ASSERT_TRUE(SaverSettled());
        EXPECT_EQ(ReadFileBytes(IniFilePath()), cut) << "nothing is written into a cut file";
        WriteTextFile(IniFilePath(), started);
    }

    // Each batch of three in a numbered file of its own beside the earlier one.
    const auto saved = [&] { return QDir(stick).entryList(QDir::Files, QDir::Name); };
    ASSERT_TRUE(WaitFor([&] { return saved().size() == 4; })) << saved().join(' ').toStdString();
    EXPECT_EQ(ReadFileBytes(stick + "/Chrono_012.txt"), "earlier run\n");
    QStringList found;
    for (const QString& name : saved()) {
        if (name == "Chrono_012.txt") continue;
        EXPECT_TRUE(QRegularExpression("^Chrono_0\\d\\d\\.txt$").match(name).hasMatch())
            << name.toStdString();
        found +=
            QString::fromStdString(ShotsInFile(stick + '/' + name)).split(' ', Qt::SkipEmptyParts);
    }
    found.sort();
    EXPECT_EQ(found, shots);
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("AUTOSAVE"))) << "no shot beside the program";
    const QByteArray now = ReadFileBytes(IniFilePath());
    EXPECT_TRUE(now.contains("Folder=" + QFile::encodeName(stick) + "\n"));
    EXPECT_FALSE(now.contains("./AUTOSAVE"));
}
