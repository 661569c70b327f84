#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "storage/ProgramFolder.h"
#include "storage/core/OutputNaming.h"
#include "storage/core/Settings.h"
#include "storage/core/SettingsSnapshot.h"
#include "support/DefaultSettingsFiles.h"
#include "support/HeldStoreClock.h"
#include "support/ReplacementCounter.h"

namespace {

QByteArray Crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

TEST(IniPath, ReplacesTheExtensionOfTheExecutable) {
    struct Case {
        const char* Executable;
        const char* Expected;
    };
    const Case cases[] = {
        {"/a/b/tarvex", "/a/b/tarvex.ini"},     {"/a/b/tarvex-serial", "/a/b/tarvex-serial.ini"},
        {"/a/b/tarvex.exe", "/a/b/tarvex.ini"}, {"/a/b.c/tarvex", "/a/b.c/tarvex.ini"},
        {"/a/tarvex.x.y", "/a/tarvex.x.ini"},   {"C:\\Prog\\Chrono.exe", "C:\\Prog\\Chrono.ini"},
    };
    for (const Case& c : cases) {
        SetExecutablePathForTesting(c.Executable);
        EXPECT_EQ(IniPath(), c.Expected);
    }
    SetExecutablePathForTesting({});
}

TEST(CreateDefaultIni, WritesTheFullDefaultFileOnceAndNothingMore) {
    struct Case {
        TIniVariant Variant;
        QByteArray Expected;
    };
    const Case cases[] = {{TIniVariant::Tarvex, DefaultTarvexSettingsFile},
                          {TIniVariant::TarvexSerial, DefaultSerialSettingsFile()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Variant == TIniVariant::Tarvex ? "Tarvex" : "Tarvex Serial");
        const TProgramFolder program;
        CreateDefaultIni(c.Variant);
        ASSERT_EQ(program.ReadIni(), c.Expected);

        // The start-up steps that follow find every key and write nothing.
        CreateDefaultIni(c.Variant);
        RepairOutputSections();
        EXPECT_EQ(program.ReadIni(), c.Expected);
        EXPECT_TRUE(program.ProgFolders().isEmpty()) << "AUT 0 creates no folder";
        EXPECT_FALSE(QFileInfo::exists(program.Docs()));
    }
}

TEST(CreateDefaultIni, LeavesAnExistingFileAlone) {
    const TProgramFolder program;
    program.WriteIni("; mine\n[Settings]\nStyle=3\n");
    CreateDefaultIni(TIniVariant::Tarvex);
    EXPECT_EQ(program.ReadIni(), "; mine\n[Settings]\nStyle=3\n");
}

TEST(CreateDefaultIni, RefusedWriteRaises) {
    const TProgramFolder program;
    SetExecutablePathForTesting(program.Root() + "missing/tarvex");
    try {
        CreateDefaultIni(TIniVariant::Tarvex);
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + program.Root() +
                                   "missing/tarvex.ini (No such file or directory)");
    }
}

TEST(RepairOutputSections, CompletesAndMigratesOlderFiles) {
    const QByteArray txtOk = "[TXTCSV]\nFolder=./MYSHOTS\nFileName=Chrono_$\nINDEX=001\n";
    const QByteArray imgOk = "[IMG]\nFolder=./IMG\nFileName=Stat%_$\nINDEX=001\n";
    const QByteArray autoOk =
        "[AUTOSAVE]\nAUT=0\nFolder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n";
    const QByteArray autoNoAut = "[AUTOSAVE]\nFolder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n";
    struct Case {
        const char* Name;
        QByteArray Before;
        QByteArray After;
        // The automatic-save folder to create, beside the executable ("":
        // none); the Documents folder instead.
        QString AutoSaveFolder;
        bool Documents = false;
    };
    const Case cases[] = {
        {"TXTCSV with the user's FileName and INDEX but no Folder",
         "[Settings]\nStyle=2\n[TXTCSV]\nFileName=Mine_$\nINDEX=042\nextra=keep\n" + imgOk + autoOk,
         "[Settings]\nStyle=2\n[TXTCSV]\nFileName=Chrono_$\nINDEX=001\nextra=keep\n"
         "Folder=./MYSHOTS\n" +
             imgOk + autoOk,
         {}},
        {"an empty Folder is left for the naming to fill",
         "[TXTCSV]\nFolder=\nFileName=X_$\nINDEX=\n" + imgOk + autoOk,
         "[TXTCSV]\nFolder=\nFileName=X_$\nINDEX=\n" + imgOk + autoOk,
         {}},
        {"IMG Folder __MISSING__ counts as absent",
         txtOk + "[IMG]\nFolder=__MISSING__\nFileName=Mine%\n; keep me\n" + autoOk,
         txtOk + "[IMG]\nFolder=./IMG\nFileName=Stat%_$\nINDEX=001\n; keep me\n" + autoOk,
         {}},
        {"a blank FileName gets its default and INDEX when absent",
         "[TXTCSV]\nFolder=x\nFileName=   \n" + imgOk + autoOk,
         "[TXTCSV]\nFolder=x\nFileName=Chrono_$\nINDEX=001\n" + imgOk + autoOk,
         {}},
        {"a blank FileName leaves an empty INDEX empty",
         "[TXTCSV]\nFolder=x\nFileName=\nINDEX=\n" + imgOk + autoOk,
         "[TXTCSV]\nFolder=x\nFileName=Chrono_$\nINDEX=\n" + imgOk + autoOk,
         {}},
        {"AUT comes from AUTOSHOT before Settings; both stay",
         "[Settings]\nAUT=7\n" + txtOk + imgOk + "[AUTOSHOT]\nAUT=5\n" + autoNoAut,
         "[Settings]\nAUT=7\n" + txtOk + imgOk + "[AUTOSHOT]\nAUT=5\n" + autoNoAut + "AUT=5\n",
         "AUTOSAVE/"},
        {"an AUT of TXTCSV that is no number gives 0",
         "[Settings]\nAUT=7\n[TXTCSV]\nFolder=./MYSHOTS\nFileName=Chrono_$\nINDEX=001\nAUT=abc\n" +
             imgOk + autoNoAut,
         "[Settings]\nAUT=7\n[TXTCSV]\nFolder=./MYSHOTS\nFileName=Chrono_$\nINDEX=001\nAUT=abc\n" +
             imgOk + autoNoAut + "AUT=0\n",
         {}},
        {"AUT from Settings when only there, whole AUTOSAVE section added",
         "[Settings]\nAUT=7\n" + txtOk + imgOk,
         "[Settings]\nAUT=7\n" + txtOk + imgOk +
             "[AUTOSAVE]\nAUT=7\nFolder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n",
         "AUTOSAVE/"},
        {"AUT 3 without Folder: the default folder is written and created",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=3\nFileName=Chrono_$\n",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=3\nFileName=Chrono_$\nFolder=./AUTOSAVE\n", "AUTOSAVE/"},
        {"AUT above 100000 is kept and its nested folder created",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=200000\nFolder=out/auto\nFileName=A\n",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=200000\nFolder=out/auto\nFileName=A\n", "out/auto/"},
        {"an empty automatic-save Folder means the Documents folder",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=2\nFolder=\nFileName=A\n",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=2\nFolder=\nFileName=A\n",
         {},
         true},
        {"a negative AUT creates no folder",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=-4\nFolder=./AUTOSAVE\nFileName=Chrono_$\n",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=-4\nFolder=./AUTOSAVE\nFileName=Chrono_$\n",
         {}},
        {"a blank automatic-save FileName gets its default and INDEX",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=0\nFolder=./AUTOSAVE\nFileName= \n",
         txtOk + imgOk + "[AUTOSAVE]\nAUT=0\nFolder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n",
         {}},
        {"no output sections at all, CRLF kept",
         "; my file\r\n[Settings]\r\nStyle=0\r\n",
         "; my file\r\n[Settings]\r\nStyle=0\r\n" + Crlf(txtOk + imgOk + autoOk),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProgramFolder program;
        program.WriteIni(c.Before);
        const QString create = RepairOutputSections();
        EXPECT_EQ(program.ReadIni(), c.After);
        if (c.Documents)
            EXPECT_EQ(create, program.Docs());
        else
            EXPECT_EQ(create,
                      c.AutoSaveFolder.isEmpty() ? QString() : program.Prog() + c.AutoSaveFolder);
        // The caller creates it.
        EXPECT_TRUE(program.ProgFolders().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(program.Docs()));
    }
}

struct TReaderCase {
    const char* Ini;  // nullptr: no settings file
    int Expected;
};

void CheckReader(const char* name, const std::vector<TReaderCase>& cases, int (*read)()) {
    for (const TReaderCase& c : cases) {
        SCOPED_TRACE(std::string(name) + ": " + (c.Ini ? c.Ini : "no file"));
        const TProgramFolder program;
        if (c.Ini) program.WriteIni(c.Ini);
        EXPECT_EQ(read(), c.Expected);
        EXPECT_EQ(QFileInfo::exists(program.Ini()), c.Ini != nullptr) << "readers create no file";
    }
}

TEST(SettingsReaders, ApplyDefaultsAndClamps) {
    CheckReader("TXT",
                {{nullptr, 0},
                 {"[Settings]\nTXT=2\n", 1},
                 {"[settings]\ntxt=1\n", 1},
                 {"[Settings]\nTXT=0\n", 0},
                 {"[Settings]\nTXT=x\n", 0}},
                [] { return int(ReadTxtFormat()); });
    CheckReader("Style",
                {{nullptr, 1},
                 {"[Settings]\n", 1},
                 {"[Settings]\nStyle=3\n", 3},
                 {"[Settings]\nStyle=4\n", 4},
                 {"[Settings]\nStyle=5\n", 0},
                 {"[Settings]\nStyle=-1\n", 0},
                 {"[Settings]\nStyle=abc\n", 1},
                 {"[Settings]\nStyle=$2\n", 2}},
                ReadStyleIndex);
    CheckReader("CNV",
                {{nullptr, 0},
                 {"[Settings]\n", 0},
                 {"[Settings]\nCNV=1\n", 1},
                 {"[Settings]\nCNV=-3\n", 1},
                 {"[Settings]\nCNV=0\n", 0}},
                [] { return int(ReadCnvMode()); });
    CheckReader("AUT",
                {{nullptr, 0},
                 {"[AUTOSAVE]\nAUT=3\n[AUTOSHOT]\nAUT=5\n", 3},
                 {"[AUTOSAVE]\nAUT=\n[AUTOSHOT]\nAUT=5\n", 0},
                 {"[AUTOSHOT]\nAUT=5\n[TXTCSV]\nAUT=6\n", 5},
                 {"[TXTCSV]\nAUT=6\n[Settings]\nAUT=7\n", 6},
                 {"[Settings]\nAUT=7\n", 7},
                 {"[AUTOSAVE]\nAUT=100000\n", 100000},
                 {"[AUTOSAVE]\nAUT=200000\n", 100000},
                 {"[AUTOSAVE]\nAUT=-5\n", 0}},
                ReadAutoSaveCount);
}

TEST(SettingsReaders, ChartSettingsAreClamped) {
    struct Case {
        const char* Ini;
        TChartSettings Expected;  // type, color, line width, marker size, bar width
    };
    const Case cases[] = {
        {"[Settings]\n", {0, 1, 1, 5, 35}},
        {"[Settings]\nChartType=-1\nChartColor=7\nChartLineWidth=0\nChartMarkerSize=0\n"
         "ChartBarWidth=0\n",
         {0, 1, 1, 5, 35}},
        {"[Settings]\nChartType=3\nChartColor=-1\nChartLineWidth=9\nChartMarkerSize=20\n"
         "ChartBarWidth=200\n",
         {0, 1, 6, 12, 95}},
        {"[Settings]\nChartType=2\nChartColor=2\nChartLineWidth=6\nChartMarkerSize=12\n"
         "ChartBarWidth=95\n",
         {2, 2, 6, 12, 95}},
        {"[Settings]\nChartType=1\nChartColor=0\nChartLineWidth=3\nChartMarkerSize=1\n"
         "ChartBarWidth=1\n",
         {1, 0, 3, 1, 1}},
        {"[Settings]\nChartType=x\nChartColor=\nChartBarWidth=abc\n", {0, 1, 1, 5, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ini);
        const TProgramFolder program;
        program.WriteIni(c.Ini);
        const TChartSettings chart = ReadChartSettings();
        EXPECT_EQ(chart.ChartType, c.Expected.ChartType);
        EXPECT_EQ(chart.ChartColor, c.Expected.ChartColor);
        EXPECT_EQ(chart.ChartLineWidth, c.Expected.ChartLineWidth);
        EXPECT_EQ(chart.ChartMarkerSize, c.Expected.ChartMarkerSize);
        EXPECT_EQ(chart.ChartBarWidth, c.Expected.ChartBarWidth);
    }
}

TEST(SettingsReaders, UnitsFromMu) {
    struct Case {
        int Mu;
        bool Metric;
        bool Mix;
    };
    const Case cases[] = {{10, true, false}, {11, true, true},   {1, false, true},
                          {0, false, false}, {110, true, false}, {-11, false, false},
                          {21, false, true}};
    for (const Case& c : cases) {
        const TUnitsSetting units = DecodeUnits(c.Mu);
        EXPECT_EQ(units.Metric, c.Metric) << c.Mu;
        EXPECT_EQ(units.Mix, c.Mix) << c.Mu;
    }
    for (const bool metric : {false, true}) {
        for (const bool mix : {false, true}) {
            const TUnitsSetting units = DecodeUnits(EncodeUnits(metric, mix));
            EXPECT_EQ(units.Metric, metric);
            EXPECT_EQ(units.Mix, mix);
        }
    }
}

}  // namespace

namespace {

TEST(SettingsSnapshot, FollowsTheFileExceptWhileHeld) {
    const THeldStoreClock clock;
    const TProgramFolder program;
    TSettingsSnapshot snapshot(IniPath());
    EXPECT_FALSE(snapshot.Current().CnvMode);
    EXPECT_EQ(snapshot.Current().AutoSaveCount, 0);
    EXPECT_FALSE(QFileInfo::exists(program.Ini())) << "reading creates no file";

    program.WriteIni("[Settings]\nCNV=1\n[AUTOSHOT]\nAUT=7\n");
    EXPECT_TRUE(snapshot.Current().CnvMode);
    EXPECT_EQ(snapshot.Current().AutoSaveCount, 7);
    {
        // One look at the file for the hold; its reads answer from memory.
        const TSettingsSnapshot::THold held = snapshot.CheckOnceAndHold();
        program.WriteIni("[Settings]\nCNV=0\n[AUTOSHOT]\nAUT=7\n[AUTOSAVE]\nAUT=250000\n");
        EXPECT_TRUE(snapshot.Current().CnvMode);
        EXPECT_EQ(snapshot.Current().AutoSaveCount, 7);
    }
    EXPECT_FALSE(snapshot.Current().CnvMode);
    EXPECT_EQ(snapshot.Current().AutoSaveCount, 100000);
    {
        // The hold checks at its start.
        program.WriteIni("[Settings]\nCNV=2\n[AUTOSHOT]\nAUT=7\n[AUTOSAVE]\nAUT=0\n");
        const TSettingsSnapshot::THold held = snapshot.CheckOnceAndHold();
        EXPECT_TRUE(snapshot.Current().CnvMode);
        EXPECT_EQ(snapshot.Current().AutoSaveCount, 0);
    }
    // Keys removed by hand a moment ago count once the file's time shows
    // it at rest (an editor saving in place empties it for a moment).
    WriteTextFileDated(program.Ini(), "[Settings]\nCNV=0\n", 3600);
    EXPECT_TRUE(snapshot.Current().CnvMode);
    EXPECT_EQ(snapshot.Current().AutoSaveCount, 0);
    SetModifiedTime(program.Ini(), -3600);
    EXPECT_FALSE(snapshot.Current().CnvMode);
    EXPECT_EQ(snapshot.Current().AutoSaveCount, 0);
}

// An editor saving the settings file while shots come in. Each row is what
// the editor leaves for a moment, with the file's time just now (ahead of
// the clock, the stores' forward clock held, so the row is judged the same
// however busy the machine is). A
// shot keeps the settings of the last whole reading (automatic saving on
// and numbered, the folder the stick's), and nothing the program writes
// meanwhile goes into the file: the repair of the sections and a new INDEX
// are put off, and go in on the whole file once the editor is done.
TEST(SettingsSnapshot, AnEditorSavingTheFileKeepsEveryShotInItsFolderAndGetsNothingWritten) {
    const THeldStoreClock clock;
    const TProgramFolder program;
    const QByteArray stick = program.Root().toUtf8() + "Stick";
    const QByteArray whole =
        "[Settings]\nCNV=1\n[TXTCSV]\nFolder=./MYSHOTS\nFileName=Chrono_$\n"
        "INDEX=001\n[IMG]\nFolder=./IMG\nFileName=Stat%_$\nINDEX=001\n"
        "[AUTOSAVE]\nAUT=3\nFolder=" +
        stick + "\nFileName=Chrono_$\nINDEX=012\n";
    QByteArray oldIndex = whole;
    oldIndex.replace("INDEX=012", "INDEX=010");
    struct Case {
        const char* Name;
        QByteArray Left;    // what the editor leaves for a moment
        bool Rename;        // put in place by a rename, not written in place
        const char* Index;  // the INDEX a shot is numbered from meanwhile
    };
    const Case cases[] = {
        {"empty", "", false, "012"},
        {"cut before a key", whole.left(whole.lastIndexOf("INDEX")), false, "012"},
        {"cut before Folder", whole.left(whole.lastIndexOf("Folder")), false, "012"},
        {"cut inside a value", whole.left(whole.size() - 2), false, "012"},
        {"replaced by a rename, cut", whole.left(whole.lastIndexOf("INDEX")), true, "012"},
        {"rewritten with an old INDEX", oldIndex, false, "010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        program.WriteIni(whole);
        TSettingsSnapshot snapshot(IniPath());
        ASSERT_EQ(snapshot.Current().AutoSaveCount, 3);
        ASSERT_EQ(BuildOutputPath("AUTOSAVE", ".csv", ""), stick + "/Chrono_012.csv");

        if (c.Rename) {
            const QString side = program.Root() + "edited.ini";
            WriteTextFileDated(side, c.Left, 3600);
            ASSERT_EQ(::rename(QFile::encodeName(side).constData(),
                               QFile::encodeName(program.Ini()).constData()),
                      0);
        } else {
            WriteTextFileDated(program.Ini(), c.Left, 3600);
        }

        const TShotSettings shot = snapshot.Current();
        EXPECT_EQ(shot.AutoSaveCount, 3);
        EXPECT_TRUE(shot.AutoSaveIndexed) << "a fixed-file rewrite would replace a numbered file";
        EXPECT_TRUE(shot.CnvMode);
        EXPECT_EQ(BuildOutputPath("AUTOSAVE", ".csv", ""), stick + "/Chrono_" + c.Index + ".csv");
        EXPECT_TRUE(FileNameUsesIndex("AUTOSAVE"));
        RepairOutputSections();
        WriteOutputIndex("AUTOSAVE", "013");
        EXPECT_EQ(program.ReadIni(), c.Left) << "nothing is written into a file being written";
        EXPECT_EQ(ReadOutputIndex("AUTOSAVE"), "013") << "the reads count the INDEX put off";
        EXPECT_TRUE(program.ProgFolders().isEmpty()) << "no ./AUTOSAVE beside the program";

        // The editor writes the file whole and is done: the next write
        // takes what was put off, on that file.
        program.WriteIni(whole);
        EXPECT_EQ(snapshot.Current().AutoSaveCount, 3);
        WriteOutputIndex("AUTOSAVE", "014");
        QByteArray expected = whole;
        expected.replace("INDEX=012", "INDEX=014");
        EXPECT_EQ(program.ReadIni(), expected);
    }

    // A file that stays without its last keys is the user's: once its time
    // shows it at rest it counts, and the defaults go where the whole file
    // lacks the keys.
    program.WriteIni(whole);
    TSettingsSnapshot snapshot(IniPath());
    ASSERT_EQ(snapshot.Current().AutoSaveCount, 3);
    WriteTextFileDated(program.Ini(), cases[2].Left, 3600);
    EXPECT_TRUE(snapshot.Current().AutoSaveIndexed);
    SetModifiedTime(program.Ini(), -3600);
    EXPECT_FALSE(snapshot.Current().AutoSaveIndexed);
    EXPECT_EQ(BuildOutputPath("AUTOSAVE", ".csv", ""), program.Prog() + "AUTOSAVE/Chrono_001.csv");
    EXPECT_EQ(program.ReadIni(),
              cases[2].Left + "Folder=./AUTOSAVE\nFileName=Chrono_$\nINDEX=001\n");
}

// What a start and a close cost on a stick whose every sync is slow: each
// is one replacement of the file, with no file, with a file of an older
// version that holds two keys, and with a complete file (none).
TEST(SettingsWrites, AStartAndACloseEachWriteTheFileOnce) {
    const TProgramFolder program;
    TReplacementCounter replacements(program.Ini());
    const auto start = [] {
        UpdateSettings([](TIniText& edit) { CompleteSettingsAtStart(edit, TIniVariant::Tarvex); });
    };
    start();
    EXPECT_EQ(replacements.Take(), 1) << "a first start without a file";
    EXPECT_EQ(program.ReadIni(), DefaultTarvexSettingsFile);
    start();
    EXPECT_EQ(replacements.Take(), 0) << "a start on a complete file";

    program.WriteIni("[Settings]\nComPort=ttyUSB0\nOpenCom=1\n");
    replacements.Take();
    start();
    EXPECT_EQ(replacements.Take(), 1) << "a first start on an older file";
    const TIniFile ini(IniPath());
    for (const TSettingKey& key : {Setting::Cnv, Setting::Filter, Setting::Velocity,
                                   Setting::AutoSaveIndex, Setting::Label2DisplayFormat})
        EXPECT_TRUE(SettingExists(ini, key)) << key.Section << "/" << key.Key;
    EXPECT_EQ(ReadSettingString(ini, Setting::ComPort), "ttyUSB0");

    TClosingChoices choices;
    choices.Style = 3;
    choices.Multiplier = "12.5";
    choices.MultiplierG = "0.81";
    choices.ComPort = "ttyACM0";
    choices.CheckBoxAuto = true;
    choices.Metric = false;
    choices.Mix = true;
    SaveClosingChoices(choices, TIniVariant::Tarvex);
    EXPECT_EQ(replacements.Take(), 1) << "a close that changes five values";
    EXPECT_EQ(ReadSettingInteger(ini, Setting::Style), 3);
    EXPECT_EQ(ReadSettingString(ini, Setting::ComPort), "ttyACM0");
    EXPECT_EQ(ReadSettingInteger(ini, Setting::Mu), 1);
    SaveClosingChoices(choices, TIniVariant::Tarvex);
    EXPECT_EQ(replacements.Take(), 0) << "a close that changes nothing";
}

// A start right after a close, on a file written a moment ago by another
// copy of the program (dated ahead, the stores' forward clock held, so it
// stays "a moment ago" however slow the machine): the start reads it at
// once and waits for nothing; a complete file gets no write, and what an
// incomplete one lacks is put off to the close, which writes it all in one
// replacement.
TEST(SettingsWrites, AStartOnAFileWrittenAMomentAgoWaitsForNothing) {
    const THeldStoreClock clock;
    const TProgramFolder program;
    program.WriteIni(DefaultTarvexSettingsFile);
    SetModifiedTime(program.Ini(), 3600);
    TReplacementCounter replacements(program.Ini());
    EXPECT_TRUE(
        UpdateSettings([](TIniText& edit) { CompleteSettingsAtStart(edit, TIniVariant::Tarvex); }));
    EXPECT_EQ(replacements.Take(), 0);
    EXPECT_EQ(ReadStyleIndex(), 1);

    program.WriteIni("[Settings]\nStyle=2\nComPort=ttyUSB0\n");
    SetModifiedTime(program.Ini(), 3600);
    EXPECT_FALSE(
        UpdateSettings([](TIniText& edit) { CompleteSettingsAtStart(edit, TIniVariant::Tarvex); }));
    EXPECT_EQ(replacements.Take(), 0);
    EXPECT_EQ(ReadStyleIndex(), 2);
    const TIniFile ini(IniPath());
    EXPECT_EQ(ReadSettingString(ini, Setting::AutoSaveFileName), "Chrono_$")
        << "the reads count the completion put off";
    EXPECT_EQ(program.ReadIni(), "[Settings]\nStyle=2\nComPort=ttyUSB0\n");

    // By the close the file is at rest.
    SetModifiedTime(program.Ini(), -3600);
    TClosingChoices choices;
    choices.Style = 2;
    choices.ComPort = "ttyUSB0";
    SaveClosingChoices(choices, TIniVariant::Tarvex);
    EXPECT_EQ(replacements.Take(), 1);
    EXPECT_TRUE(program.ReadIni().contains("[AUTOSAVE]\nAUT=0\nFolder=./AUTOSAVE\n"));
    EXPECT_TRUE(program.ReadIni().startsWith("[Settings]\nStyle=2\nComPort=ttyUSB0\nCNV=0\n"));
}

// A default goes into the file only where the file, read whole by the write,
// lacks the key: a read that answered blank a moment before does not put it
// over a value the file holds now.
TEST(WriteSettingDefaultIfMissing, WritesOnlyWhereTheWholeFileLacksTheKey) {
    const TProgramFolder program;
    program.WriteIni("[AUTOSAVE]\nAUT=2\n");
    TIniFile ini(IniPath());
    EXPECT_TRUE(WriteSettingDefaultIfMissing(ini, Setting::AutoSaveFolder));
    EXPECT_FALSE(WriteSettingDefaultIfMissing(ini, Setting::AutoSaveFolder));
    program.WriteIni("[AUTOSAVE]\nAUT=2\nFolder=/media/stick\nINDEX=\n");
    EXPECT_FALSE(WriteSettingDefaultIfMissing(ini, Setting::AutoSaveFolder));
    EXPECT_FALSE(WriteSettingDefaultIfMissing(ini, Setting::AutoSaveIndex)) << "empty is present";
    EXPECT_TRUE(WriteSettingDefaultIfMissing(ini, Setting::AutoSaveFileName));
    EXPECT_EQ(program.ReadIni(),
              "[AUTOSAVE]\nAUT=2\nFolder=/media/stick\nINDEX=\nFileName=Chrono_$\n");
}

TEST(SettingsRefusals, KeepTheFirstRefusalAndTryEveryWrite) {
    const TProgramFolder program;
    program.WriteIni("[Settings]\nMU=10\n");
    // Without the scope a refused write raises.
    SetExecutablePathForTesting(program.Root() + "missing/tarvex");
    TIniFile missing(IniPath());
    EXPECT_THROW(WriteSettingInteger(missing, Setting::Mu, 11), EIniFileException);
    {
        TSettingsRefusals refusals;
        WriteSettingInteger(missing, Setting::Mu, 11);
        WriteSettingString(missing, Setting::ComPort, "ttyS0");
        CreateDefaultIni(TIniVariant::TarvexSerial);
        ASSERT_TRUE(refusals.First().has_value());
        EXPECT_EQ(refusals.First()->Message, "Unable to write to " + program.Root() +
                                                 "missing/tarvex.ini (No such file or directory)");
        EXPECT_EQ(refusals.First()->Error, ENOENT);
        // A write that can be made still is.
        TIniFile ini(program.Ini());
        WriteSettingInteger(ini, Setting::Mu, 1);
        EXPECT_EQ(ini.ReadInteger("Settings", "MU", -1), 1);
    }
    EXPECT_THROW(WriteSettingInteger(missing, Setting::Mu, 11), EIniFileException);
}

TEST(LeftoverFolders, AreTheSettingsAndOutputFoldersEachOnce) {
    const TProgramFolder program;
    const QString prog = QDir::cleanPath(program.Prog());
    struct Case {
        const char* Name;
        QByteArray Ini;
        QStringList Folders;
    };
    const Case cases[] = {
        {"Named",
         "[TXTCSV]\nFolder=./shots\n[IMG]\nFolder=\n[AUTOSAVE]\nFolder=" + program.Root().toUtf8() +
             "AS\n",
         {prog, prog + "/shots", prog + "/IMG", program.Root() + "AS"}},
        // The defaults, and the program's own folder named twice.
        {"DefaultsAndOnce", "[TXTCSV]\nFolder=./\n[AUTOSAVE]\nFolder=.\\\n", {prog, prog + "/IMG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        program.WriteIni(c.Ini);
        EXPECT_EQ(LeftoverFolders(), c.Folders);
    }
}

}  // namespace
