// The settings that live shots read (CNV, AUT) through a real form: the shots
// open no settings file while it stays as it was, and a user's edit of the
// file while the program runs counts from the next shot on.
#include <gtest/gtest.h>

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
#include "support/HeldStoreClock.h"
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
    // The start completed the file a moment ago; by the shots below its time
    // shows it at rest whatever the machine's speed (a file read within a
    // timestamp tick of its change is compared byte for byte at each shot).
    SetModifiedTime(IniFilePath(), -3600);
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

// An editor saving the settings file while shots come. Each row is what it
// leaves for a moment, its time just now (ahead of the clock, the stores'
// forward clock held, so the row is judged the same however busy the
// machine), before it writes the file
// whole: emptied, cut before a key, cut inside a value, replaced by a
// rename with a cut file, or written whole with the INDEX it loaded long
// ago. Shots that read it meanwhile keep the settings of the last whole
// reading: every shot is saved once, in the stick's folder, numbered, no
// earlier file is written over, and nothing (no default, no INDEX) goes
// into the file the editor is writing.
TEST_F(SettingsSnapshot, AnEditorSavingTheFileMovesDropsAndOverwritesNoShot) {
    const THeldStoreClock clock;
    const QString stick = FDir.filePath("Stick");
    ASSERT_TRUE(QDir().mkpath(stick));
    // An earlier run's file under the INDEX the editor holds.
    WriteTextFile(stick + "/Chrono_012.txt", "earlier run\n");
    const QByteArray whole = "[Settings]\nCNV=0\nTXT=1\nOpenCom=\n[AUTOSAVE]\nAUT=3\nFolder=" +
                             QFile::encodeName(stick) + "\nFileName=Chrono_$\nINDEX=012\n";
    WriteTextFile(IniFilePath(), whole);
    StartFormOffline();
    const QByteArray started = ReadFileBytes(IniFilePath());

    struct Row {
        const char* Name;
        QByteArray Left;
        bool Rename;
    };
    const Row rows[] = {
        {"empty", "", false},
        {"cut before a key", started.left(started.lastIndexOf("INDEX")), false},
        {"cut inside a value", started.left(started.size() - 2), false},
        {"replaced by a rename, cut", started.left(started.lastIndexOf("Folder")), true},
        {"rewritten with an old INDEX", started, false},
    };
    QStringList shots;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        if (row.Rename) {
            const QString side = FDir.filePath("edited.ini");
            WriteTextFileDated(side, row.Left, 3600);
            ASSERT_EQ(::rename(QFile::encodeName(side).constData(),
                               QFile::encodeName(IniFilePath()).constData()),
                      0);
        } else {
            WriteTextFileDated(IniFilePath(), row.Left, 3600);
        }
        const QStringList batch{QString::number(700 + shots.size()),
                                QString::number(701 + shots.size()),
                                QString::number(702 + shots.size())};
        Feed(batch);
        shots += batch;
        ASSERT_TRUE(SaverSettled());
        EXPECT_EQ(ReadFileBytes(IniFilePath()), row.Left)
            << "nothing is written into a file being written";
        // The editor is done: the file whole, at rest.
        WriteTextFile(IniFilePath(), started);
    }

    // Each batch of three in a numbered file of its own beside the earlier one.
    const auto saved = [&] { return QDir(stick).entryList(QDir::Files, QDir::Name); };
    ASSERT_TRUE(WaitFor([&] { return saved().size() == 6; })) << saved().join(' ').toStdString();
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
