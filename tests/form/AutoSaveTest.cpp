// Automatic saving on a real main form: live shots written every N shots into
// numbered or fixed files in a temporary folder, and the failures that must
// neither lose a shot nor stop the intake.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QEvent>
#include <QRegularExpression>
#include <QWidget>

#include "platform/core/Exception.h"
#include "platform/core/Files.h"
#include "support/FatStick.h"
#include "support/FileSizeLimit.h"
#include "support/FormFixture.h"
#include "support/HeldDisk.h"

namespace {

using P = TForm1Probe;

const QByteArray Bom("\xEF\xBB\xBF");

QByteArray CrLf(const QStringList& lines) {
    QByteArray bytes = Bom;
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// The CSV rows that the files hold after the header and the two empty lines.
QStringList CsvRows(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes.mid(Bom.size())).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.mid(3);
}

}  // namespace

class AutoSave : public FormFixture {
protected:
    // A settings file of the two sections, then the form on it.
    void Start(const QByteArray& autoSave, const QByteArray& settings = "TXT=0\n") {
        WriteTextFile(IniFilePath(), "[Settings]\n" + settings + "[AUTOSAVE]\n" + autoSave);
        StartFormOffline();
    }

    TAutoSaver& Saver() { return P::AutoSaver(Form()); }
    // Lines as a link delivers them, then the window's events until the
    // saver's writer has done what it can with them and the window has shown
    // what it told.
    void Feed(const QStringList& lines) {
        FormFixture::Feed(lines);
        ASSERT_TRUE(Settled());
    }
    bool Settled() {
        return WaitFor([this] { return Saver().Settled(); }, 60);
    }
    // Runs the window's events until every due file is written.
    bool CaughtUp() {
        return WaitFor([this] { return Saver().WaitingFiles() == 0 && Saver().Settled(); }, 60);
    }
    QString Folder() const { return FDir.filePath(QStringLiteral("AUTOSAVE")); }
    QString SavedFile(const QString& name) const { return Folder() + QLatin1Char('/') + name; }
    QString ReadKey(const char* key) { return IniValue("AUTOSAVE", key); }
    void WriteKey(const char* key, const QString& value) { WriteIniValue("AUTOSAVE", key, value); }
    // A plain file where the save folder should be: nothing can be saved,
    // as on a full disk, until it goes.
    void Block() {
        ASSERT_TRUE(QDir(Folder()).removeRecursively());
        WriteTextFile(Folder(), "x");
    }
};

TEST_F(AutoSave, IndexedFilesTakeEachBatchOfShotsAndAdvanceTheIndex) {
    Start("AUT=3\nFileName=Chrono_$\nINDEX=001\n");

    Feed({QStringLiteral("812"), QStringLiteral("V 815,5")});
    EXPECT_FALSE(QFileInfo::exists(SavedFile(QStringLiteral("Chrono_001.csv"))));
    EXPECT_EQ(Saver().BufferedCount(), 2);

    Feed({QStringLiteral("818")});
    const QByteArray first = ReadFileBytes(SavedFile(QStringLiteral("Chrono_001.csv")));
    ASSERT_TRUE(first.startsWith(
        Bom + "Nr\tV\tE\tVAVG\tVMAX\tVMIN\tdV\tSV\tEAVG\tWeight [ g  ]\tShots\tUnits\r\n\r\n\r\n"))
        << first.toStdString();
    const QStringList rows = CsvRows(first);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].split(QLatin1Char('\t')).mid(0, 2), (QStringList{"1", "812"}));
    EXPECT_EQ(rows[0].split(QLatin1Char('\t')).mid(3, 5),
              (QStringList{"815.2", "818.0", "812.0", "6.0", "3.0"}));
    EXPECT_EQ(rows[0].split(QLatin1Char('\t')).mid(10), (QStringList{"3", "metric"}));
    EXPECT_EQ(rows[1].split(QLatin1Char('\t')).mid(0, 2), (QStringList{"2", "815.5"}));
    EXPECT_EQ(rows[2].split(QLatin1Char('\t')).size(), 3);
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("002"));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_001.csv"));
    EXPECT_EQ(Saver().BufferedCount(), 0);
    EXPECT_TRUE(Saver().BufferedLines().empty());

    Feed({QStringLiteral("820"), QStringLiteral("821"), QStringLiteral("822")});
    const QStringList second = CsvRows(ReadFileBytes(SavedFile(QStringLiteral("Chrono_002.csv"))));
    ASSERT_EQ(second.size(), 3);
    EXPECT_TRUE(second[0].startsWith(QStringLiteral("1\t820\t")));
    EXPECT_TRUE(second[2].startsWith(QStringLiteral("3\t822\t")));
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("003"));
    EXPECT_EQ(MemoLines().size(), 6);
}

TEST_F(AutoSave, FixedFileIsRewrittenWithTheWholeHistoryEveryNShots) {
    Start("AUT=3\nFileName=Fixed\nINDEX=001\n", "TXT=1\n");

    Feed({"801", "802", "803"});
    EXPECT_EQ(ReadFileBytes(SavedFile(QStringLiteral("Fixed.txt"))), CrLf({"801", "802", "803"}));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Fixed.txt"));

    // A loaded list (as LOAD gives it, starting the buffer afresh) goes
    // ahead of the buffer; the index is never touched.
    Saver().StartAfresh(std::vector<QString>{QStringLiteral("700"), QStringLiteral("LOG line")});
    Feed({"804", "805"});
    EXPECT_EQ(ReadFileBytes(SavedFile(QStringLiteral("Fixed.txt"))), CrLf({"801", "802", "803"}));
    Feed({"806", "807", "808", "809"});
    EXPECT_EQ(ReadFileBytes(SavedFile(QStringLiteral("Fixed.txt"))),
              CrLf({"700", "LOG line", "804", "805", "806", "807", "808", "809"}));
    EXPECT_EQ(Saver().BufferedCount(), 6);
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("001"));

    // CLEAR starts the buffer afresh: the file comes with the third shot after it.
    Form().ButtonClearClick(nullptr);
    Feed({"901", "902"});
    Feed({"903"});
    EXPECT_EQ(ReadFileBytes(SavedFile(QStringLiteral("Fixed.txt"))), CrLf({"901", "902", "903"}));
}

// A numbered file a crash cut short in the save folder: settled after the
// start, off the window's thread, and said; the next batch gets the next
// number only after that.
TEST_F(AutoSave, ASaveCutByACrashIsSaidAfterTheStartAndTheNextFileFollowsIt) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QString cut = SavedFile(QStringLiteral("Chrono_001.txt"));
    WriteTextFile(cut, Bom + "801\r\n802\r\n80");
    // Its writer's mark, with the length the file was to have.
    QString mark = TemporaryFileNameFor(cut);
    mark.replace(QStringLiteral(".part"), QStringLiteral(".inplace"));
    WriteTextFile(mark, "18");

    Start("AUT=2\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    ASSERT_TRUE(WaitFor(
        [&] { return Status().startsWith(QStringLiteral("Chrono_001.txt: a save cut short")); },
        60))
        << Status().toStdString();
    EXPECT_EQ(ReadFileBytes(cut), CrLf({"801", "802"}));
    EXPECT_FALSE(QFileInfo::exists(mark));

    Feed({"811", "812"});
    EXPECT_EQ(ReadFileBytes(SavedFile(QStringLiteral("Chrono_002.txt"))), CrLf({"811", "812"}));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_002.txt"));
}

TEST_F(AutoSave, ShotsAreBufferedOnlyWhileTheCountIsSet) {
    struct Case {
        const char* Name;
        QByteArray AutoSave;
        int Buffered;
    };
    const Case cases[] = {
        {"Off", "AUT=0\n", 0},
        {"Negative", "AUT=-4\n", 0},
        {"NotANumber", "AUT=abc\n", 0},
        {"Set", "AUT=10\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.AutoSave);
        const QString status = Status();
        const QStringList lines = {"801", "no number", "802", "803", "804"};
        Feed(lines);
        EXPECT_EQ(MemoLines().size(), 4);
        EXPECT_EQ(Saver().BufferedCount(), c.Buffered);
        EXPECT_EQ(int(Saver().BufferedLines().size()), c.Buffered);
        EXPECT_EQ(Status(), status);
        EXPECT_TRUE(QDir(Folder()).isEmpty());
        CloseForm();
        QFile::remove(IniFilePath());
    }
}

TEST_F(AutoSave, FailureShowsTheErrorKeepsEveryShotAndTriesAgain) {
    // A folder below a plain file can never be made.
    WriteTextFile(FDir.filePath(QStringLiteral("blocker")), "x");
    const QString blocked = FDir.filePath(QStringLiteral("blocker/sub"));
    Start("AUT=2\nFileName=Chrono_$\nINDEX=001\nFolder=" + blocked.toUtf8() + "\n");

    testing::internal::CaptureStderr();
    Feed({"801", "802", "803"});
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
    // The standard error says where and why.
    EXPECT_NE(told.find("AUTO SAVE: error: "), std::string::npos) << told;
    EXPECT_NE(told.find((SystemErrorText(ENOTDIR) + QStringLiteral(": ") + blocked +
                         QStringLiteral("/Chrono_001.csv"))
                            .toStdString()),
              std::string::npos)
        << told;
    EXPECT_EQ(MemoLines(), (QStringList{"801", "802", "803"}));
    EXPECT_EQ(Form().Label8->Caption(), QStringLiteral("3"));
    EXPECT_EQ(Saver().BufferedCount(), 3);
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("001"));

    // Once the folder can be written the next shot saves both batches,
    // from the index that did not move.
    WriteKey("Folder", Folder());
    Feed({"804"});
    ASSERT_TRUE(CaughtUp());
    const QStringList first = CsvRows(ReadFileBytes(SavedFile(QStringLiteral("Chrono_001.csv"))));
    const QStringList second = CsvRows(ReadFileBytes(SavedFile(QStringLiteral("Chrono_002.csv"))));
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 2);
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("1\t801\t")));
    EXPECT_TRUE(second[1].startsWith(QStringLiteral("2\t804\t")));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_002.csv"));
    EXPECT_TRUE(Saver().BufferedLines().empty());
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("003"));
}

TEST_F(AutoSave, FailedRewriteLeavesTheEarlierFixedFileWhole) {
    Start("AUT=2\nFileName=Fixed\n", "TXT=1\n");
    Feed({"801", "802"});
    const QString file = SavedFile(QStringLiteral("Fixed.txt"));
    ASSERT_EQ(ReadFileBytes(file), CrLf({"801", "802"}));

    // Files may no longer grow past a few bytes, as on a full disk.
    {
        FileSizeLimit limit(8);
        Feed({"803", "804"});
    }
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
    EXPECT_EQ(ReadFileBytes(file), CrLf({"801", "802"}));
    EXPECT_EQ(MemoLines().size(), 4);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Fixed.txt")});

    // The rewrite that failed is due again with the next shot.
    Feed({"805"});
    EXPECT_EQ(ReadFileBytes(file), CrLf({"801", "802", "803", "804", "805"}));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Fixed.txt"));
}

TEST_F(AutoSave, IndexThatCannotAdvanceNeverWritesOverAnEarlierFile) {
    struct Case {
        const char* Index;
        const char* File;
    };
    const Case cases[] = {{"abc", "Chrono_abc.txt"}, {"2147483647", "Chrono_2147483647.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        Start(QByteArray("AUT=2\nFileName=Chrono_$\nINDEX=") + c.Index + "\n", "TXT=1\n");
        Feed({"801", "802"});
        const QString file = SavedFile(QString::fromLatin1(c.File));
        EXPECT_EQ(ReadFileBytes(file), CrLf({"801", "802"}));
        EXPECT_EQ(Status(), "AUTO SAVE: " + QString::fromLatin1(c.File));
        EXPECT_EQ(ReadKey("INDEX"), QString::fromLatin1(c.Index));

        // The next batch would take the same name: it stays in the buffer.
        Feed({"803", "804", "805"});
        EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
        EXPECT_EQ(ReadFileBytes(file), CrLf({"801", "802"}));
        EXPECT_EQ(Saver().BufferedLines(), (std::vector<QString>{"803", "804", "805"}));
        EXPECT_EQ(ReadKey("INDEX"), QString::fromLatin1(c.Index));
        EXPECT_EQ(MemoLines().size(), 5);

        // An index that can move again saves the kept shots.
        WriteKey("INDEX", QStringLiteral("007"));
        Feed({"806"});
        ASSERT_TRUE(CaughtUp());
        EXPECT_EQ(ReadFileBytes(SavedFile(QStringLiteral("Chrono_007.txt"))), CrLf({"803", "804"}));
        EXPECT_EQ(ReadFileBytes(SavedFile(QStringLiteral("Chrono_008.txt"))), CrLf({"805", "806"}));
        EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("009"));
        CloseForm();
        QDir(Folder()).removeRecursively();
        QFile::remove(IniFilePath());
    }
}

// Shots numbered from..to as list texts.
QStringList Shots(int from, int to) {
    QStringList shots;
    for (int i = from; i <= to; ++i) shots << QString::number(i);
    return shots;
}

// The values of a TXT shot file, in order.
QStringList TxtValues(const QByteArray& bytes) {
    return QString::fromUtf8(bytes.mid(Bom.size()))
        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

TEST_F(AutoSave, CountsAboveTenThousandSaveEveryShotExactlyOnce) {
    struct Case {
        const char* Name;
        QByteArray AutoSave;
        const char* File;
        std::size_t Buffered;
    };
    const Case cases[] = {
        {"Indexed", "AUT=20000\nFileName=Chrono_$\nINDEX=001\n", "Chrono_001.txt", 5000},
        {"Fixed", "AUT=20000\nFileName=Fixed\n", "Fixed.txt", 25000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.AutoSave, "TXT=1\n");
        TForm1Probe::BatchUpdate(*Form1) = true;
        Feed(Shots(1, 25000));
        TForm1Probe::BatchUpdate(*Form1) = false;

        // The list shows its last 10000 lines; the file has the first
        // 20000 shots, each once, and the rest wait in the buffer.
        EXPECT_LE(MemoLines().size(), 10100);
        EXPECT_EQ(MemoLines().back(), QStringLiteral("25000"));
        EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile(QString::fromLatin1(c.File)))),
                  Shots(1, 20000));
        EXPECT_EQ(Saver().BufferedLines().size(), c.Buffered);
        EXPECT_EQ(Saver().BufferedLines().back(), QStringLiteral("25000"));
        EXPECT_EQ(Saver().BufferedCount(), int(c.Buffered));
        EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString::fromLatin1(c.File)});
        CloseForm();
        QDir(Folder()).removeRecursively();
        QFile::remove(IniFilePath());
    }
}

TEST_F(AutoSave, FixedFileHoldsEveryShotAfterTheLoadedList) {
    Start("AUT=500\nFileName=Fixed\n", "TXT=1\n");
    Saver().StartAfresh(std::vector<QString>{QStringLiteral("700")});
    TForm1Probe::BatchUpdate(*Form1) = true;
    Feed(Shots(1, 10500));
    TForm1Probe::BatchUpdate(*Form1) = false;

    // The list keeps its last 10000 lines; the file keeps everything.
    EXPECT_EQ(Saver().BufferedLines().size(), 10500u);
    QStringList expected = QStringList{QStringLiteral("700")} + Shots(1, 10500);
    EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile("Fixed.txt"))), expected);
    Feed(Shots(10501, 11000));
    expected += Shots(10501, 11000);
    EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile("Fixed.txt"))), expected);
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Fixed.txt"));
}

TEST_F(AutoSave, ExistingIndexedFilesAreNeverWrittenOver) {
    // An earlier run ended after writing Chrono_001 and Chrono_002 but
    // before INDEX moved on; a dangling link holds the name Chrono_003.
    Start("AUT=2\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    ASSERT_TRUE(QDir().mkpath(Folder()));
    WriteTextFile(SavedFile("Chrono_001.txt"), "earlier 1");
    WriteTextFile(SavedFile("Chrono_002.txt"), "earlier 2");
    ASSERT_TRUE(QFile::link(FDir.filePath("nowhere"), SavedFile("Chrono_003.txt")));

    testing::internal::CaptureStderr();
    Feed({"801", "802"});
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("Chrono_001.txt exists already; saved as Chrono_004.txt"),
              std::string::npos)
        << told;
    EXPECT_EQ(ReadFileBytes(SavedFile("Chrono_001.txt")), "earlier 1");
    EXPECT_EQ(ReadFileBytes(SavedFile("Chrono_002.txt")), "earlier 2");
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("nowhere")));
    EXPECT_EQ(ReadFileBytes(SavedFile("Chrono_004.txt")), CrLf({"801", "802"}));
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("005"));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_004.txt"));

    // The next file takes the next index, as usual.
    Feed({"803", "804"});
    EXPECT_EQ(ReadFileBytes(SavedFile("Chrono_005.txt")), CrLf({"803", "804"}));
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("006"));
}

TEST_F(AutoSave, EveryFullBatchWaitingAfterAFailureIsWrittenSoonAfterTheNextShot) {
    // A plain file where the folder should be: nothing can be saved.
    Start("AUT=10\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    Block();
    TForm1Probe::BatchUpdate(*Form1) = true;
    Feed(Shots(1, 500));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
    EXPECT_EQ(Saver().BufferedLines().size(), 500u);
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("001"));

    // Space is back: the next shot brings all fifty batches, in order.
    QFile::remove(Folder());
    Feed({"501"});
    TForm1Probe::BatchUpdate(*Form1) = false;
    ASSERT_TRUE(CaughtUp());
    for (int file = 1; file <= 50; ++file) {
        SCOPED_TRACE(file);
        EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile(
                      QStringLiteral("Chrono_%1.txt").arg(file, 3, 10, QLatin1Char('0'))))),
                  Shots(file * 10 - 9, file * 10));
    }
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size(), 50);
    EXPECT_EQ(Saver().BufferedLines(), std::vector<QString>{"501"});
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("051"));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_050.txt"));
}

namespace {

// Runs step on the window's thread as a message posted to it.
void PostToWindow(std::function<void()> step) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

}  // namespace

TEST_F(AutoSave, EveryShotWaitingIsWrittenOnClosingTheUnfinishedBatchIncluded) {
    // How the files wait when the close begins: the folder refused them and
    // is back, or it holds the first write and answers only while the close
    // waits for it, the window answering.
    enum class TWait { Refused, Held };
    struct Case {
        const char* Name;
        QByteArray AutoSave;
        TWait Wait;
        QStringList Files;
    };
    const QByteArray indexed("AUT=10\nFileName=Chrono_$\nINDEX=001\n");
    const QByteArray fixed("AUT=10\nFileName=Fixed\n");
    const QStringList numbered{"Chrono_001.txt", "Chrono_002.txt", "Chrono_003.txt",
                               "Chrono_004.txt"};
    const Case cases[] = {
        {"IndexedRefused", indexed, TWait::Refused, numbered},
        {"FixedRefused", fixed, TWait::Refused, {"Fixed.txt"}},
        {"IndexedHeld", indexed, TWait::Held, numbered},
        {"FixedHeld", fixed, TWait::Held, {"Fixed.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.AutoSave, "TXT=1\n");
        THeldDisk held;
        if (c.Wait == TWait::Refused) {
            Block();
            Feed(Shots(1, 35));
            EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
            QFile::remove(Folder());
            CloseForm();
        } else {
            Saver().UseDisk(held.Disk());
            FormFixture::Feed(Shots(1, 35));
            ASSERT_TRUE(WaitFor([&] { return held.Inside(); }));
            // A message posted before the close is handled while the close
            // waits for the writer; it lets the folder answer.
            bool closingSeen = false;
            QString shown;
            PostToWindow([&] {
                closingSeen = Saver().Closing() && !Saver().Closed();
                shown = Status();
                held.Release();
            });
            CloseForm();
            EXPECT_TRUE(closingSeen);
            // The writer, inside a write the folder holds, could say nothing:
            // the window says why it waits. (The fixed file's rewrites due
            // give way to the newest.)
            EXPECT_EQ(shown, QStringLiteral("AUTO SAVE: writing %1 waiting files before closing")
                                 .arg(c.Files.size() > 1 ? 4 : 2));
        }

        const QStringList files = QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_EQ(files, c.Files);
        QStringList saved;
        for (const QString& file : files) saved += TxtValues(ReadFileBytes(SavedFile(file)));
        // The last numbered file is a shorter one of the unfinished batch;
        // the fixed file's last rewrite has every shot.
        EXPECT_EQ(saved, Shots(1, 35));
        if (c.Files.size() > 1) {
            EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile(files.back()))), Shots(31, 35));
        }
        QDir(Folder()).removeRecursively();
        QFile::remove(IniFilePath());
    }
}

TEST_F(AutoSave, ClosingWhileTheFolderStillRefusesSaysSoOnTheStandardError) {
    Start("AUT=10\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    Block();
    Feed(Shots(1, 25));
    testing::internal::CaptureStderr();
    CloseForm();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("AUTO SAVE: 25 shots could not be saved on closing"), std::string::npos)
        << told;
    EXPECT_EQ(ReadFileBytes(Folder()), "x");
}

namespace {

// The lines automatic saving told on the standard error (Qt's platform
// plugin tells its own there).
QStringList StandardErrorLines(const std::string& told) {
    return QString::fromStdString(told)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .filter(QRegularExpression(QStringLiteral("^AUTO SAVE")));
}

}  // namespace

TEST_F(AutoSave, WaitingFilesAreWrittenInOrderOnceTheFolderTakesThem) {
    // How the folder comes back after refusing files: a shot brings it
    // back, a shot and at once CLEAR (which starts the buffer afresh but
    // keeps every batch that is due), or only the closing.
    enum class TBack { Shot, ShotThenClear, Closing };
    struct Case {
        const char* Name;
        int PerFile;
        int Refused;  // shots while the folder refuses files
        TBack Back;
        int Files;  // files in the end
    };
    const Case cases[] = {
        {"one a file, a shot", 1, 120, TBack::Shot, 121},
        {"four a file, a shot", 4, 123, TBack::Shot, 31},
        {"one a file, a shot then CLEAR", 1, 120, TBack::ShotThenClear, 121},
        {"three a file, closing", 3, 31, TBack::Closing, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start("AUT=" + QByteArray::number(c.PerFile) + "\nFileName=Chrono_$\nINDEX=001\n",
              "TXT=1\n");
        Block();
        TForm1Probe::BatchUpdate(*Form1) = true;
        testing::internal::CaptureStderr();
        Feed(Shots(1, c.Refused));
        QFile::remove(Folder());
        QStringList sent = Shots(1, c.Refused);
        if (c.Back != TBack::Closing) {
            // The shot, and CLEAR at once while the files may still wait.
            FormFixture::Feed({QString::number(c.Refused + 1)});
            sent << QString::number(c.Refused + 1);
            if (c.Back == TBack::ShotThenClear) {
                Form().ButtonClearClick(nullptr);
                EXPECT_TRUE(MemoLines().isEmpty());
            }
            ASSERT_TRUE(CaughtUp());
            EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("%1").arg(c.Files + 1, 3, 10, QChar(u'0')));
        }
        TForm1Probe::BatchUpdate(*Form1) = false;
        CloseForm();
        const QStringList told = StandardErrorLines(testing::internal::GetCapturedStderr());

        // Every shot, once, in order: a file for each whole batch, and the
        // unfinished one in a last, shorter file.
        const QStringList files = QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        ASSERT_EQ(files.size(), c.Files);
        QStringList saved;
        for (int file = 0; file < c.Files; ++file) {
            EXPECT_EQ(files[file],
                      QStringLiteral("Chrono_%1.txt").arg(file + 1, 3, 10, QChar(u'0')));
            const QStringList values = TxtValues(ReadFileBytes(SavedFile(files[file])));
            EXPECT_EQ(values.size(), std::min<qsizetype>(c.PerFile, sent.size() - saved.size()))
                << files[file].toStdString();
            saved += values;
        }
        EXPECT_EQ(saved, sent);
        // The refusals were told once, and once more with their count.
        EXPECT_LE(told.size(), 3) << told.join(u'\n').toStdString();
        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral(" times in all)")))
            << told.join(u'\n').toStdString();
        QDir(Folder()).removeRecursively();
        QFile::remove(IniFilePath());
    }
}

TEST_F(AutoSave, ARunOfTheSameFailureIsToldOnceAndOnceMoreWithItsCount) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    // A folder refusing 200 shots, then taking files again.
    Block();
    testing::internal::CaptureStderr();
    Feed(Shots(1, 200));
    QFile::remove(Folder());
    Feed({"201"});
    ASSERT_TRUE(CaughtUp());
    QStringList told = StandardErrorLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("AUTO SAVE: error: "))) << told[0].toStdString();
    EXPECT_EQ(told[1], told[0] + QStringLiteral(" (200 times in all)"));

    // Another copy of the program takes the name INDEX gives before each
    // shot (and has not moved INDEX yet): each file goes under the next
    // name, told once for the run.
    testing::internal::CaptureStderr();
    for (int shot = 1; shot <= 50; ++shot) {
        WriteTextFile(SavedFile(QStringLiteral("Chrono_%1.txt").arg(ReadKey("INDEX"))),
                      "other copy");
        Feed({QString::number(1000 + shot)});
    }
    Feed({"2000"});
    told = StandardErrorLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("exists already; saved as")));
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(" (50 times in all)"))) << told[1].toStdString();
    // None of the other copy's files was written over.
    int others = 0;
    for (const QString& file : QDir(Folder()).entryList(QDir::Files))
        if (ReadFileBytes(SavedFile(file)) == "other copy") ++others;
    EXPECT_EQ(others, 50);
}

TEST_F(AutoSave, AnIndexThatCannotBeWrittenIsSaidOnceAndEveryFileStillCountsAsSaved) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    // The settings file refuses every write (also for root: no write bit),
    // made so a while ago: a file changed a moment ago is left to whoever
    // changed it, and the write put off.
    ASSERT_TRUE(QFile::setPermissions(IniFilePath(), QFile::ReadOwner));
    SetModifiedTime(IniFilePath(), -3600);
    testing::internal::CaptureStderr();
    Feed({"1"});
    // What failed is said: the file is saved, its INDEX is not.
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_001.txt; INDEX cannot be saved") +
                            SystemErrorCause(EACCES));
    Feed(Shots(2, 60));
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("001"));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_060.txt"));
    // Each shot in its own file, under the number after the one before.
    const auto expectFiles = [this](int first, int last) {
        for (int file = first; file <= last; ++file)
            EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile(
                          QStringLiteral("Chrono_%1.txt").arg(file, 3, 10, QChar(u'0'))))),
                      QStringList{QString::number(file)});
        EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size(), last - first + 1);
    };
    expectFiles(1, 60);

    // A folder that refuses files meanwhile (made anew, empty): the
    // catch-up goes on past the INDEX once the folder takes files again.
    Block();
    Feed(Shots(61, 90));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
    QFile::remove(Folder());
    Feed({"91"});
    ASSERT_TRUE(CaughtUp());
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_091.txt"));
    ASSERT_TRUE(QFile::setPermissions(IniFilePath(), QFile::ReadOwner | QFile::WriteOwner));
    expectFiles(61, 91);

    // Writable again: INDEX catches up with the files.
    Feed({"92"});
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("093"));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_092.txt"));
    const QStringList told = StandardErrorLines(testing::internal::GetCapturedStderr());
    // The INDEX once; the folder's refusals once and once more with their count.
    ASSERT_EQ(told.size(), 3) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("AUTO SAVE: INDEX cannot be saved")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("Unable to write to"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("AUTO SAVE: error: "))) << told[1].toStdString();
    EXPECT_TRUE(told[2].endsWith(QStringLiteral(" times in all)"))) << told[2].toStdString();
}

namespace {

// The texts Label20 showed on the screen: its caption at every paint.
class TPaintedCaptions : public QObject {
public:
    explicit TPaintedCaptions(TLabel* label) : FLabel(label) {
        label->Widget()->installEventFilter(this);
    }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) Texts.append(FLabel->Caption());
        return false;
    }
    QStringList Texts;

private:
    TLabel* FLabel;
};

}  // namespace

TEST_F(AutoSave, ClosingWithABacklogWritesEveryShotAndShowsThatItIsDoingSo) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    Block();
    Feed(Shots(1, 400));
    QFile::remove(Folder());
    TPaintedCaptions captions(Form().Label20);
    CloseForm();
    QStringList saved;
    const QStringList files = QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files.size(), 400);
    for (const QString& file : files) saved += TxtValues(ReadFileBytes(SavedFile(file)));
    EXPECT_EQ(saved, Shots(1, 400));
    // The window said what it was doing while it wrote.
    const QStringList progress = captions.Texts.filter(QRegularExpression(
        QStringLiteral("^AUTO SAVE: writing \\d+ waiting files before closing$")));
    EXPECT_FALSE(progress.isEmpty()) << captions.Texts.join(u'|').toStdString();
}

TEST_F(AutoSave, FilesThatWaitAreWrittenOnceTheFolderTakesThemWithoutAnotherShot) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    Block();
    Feed(Shots(1, 5));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
    QFile::remove(Folder());
    ASSERT_TRUE(CaughtUp());
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size(), 5);
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_005.txt"));
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("006"));
}

TEST_F(AutoSave, SavingThatStopsSaysSo) {
    Start("AUT=1\nFileName=Fixed\n", "TXT=1\n");
    Feed({"1"});
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Fixed.txt"));
    WriteKey("AUT", "0");
    Feed({"2"});
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: off"));
    WriteKey("AUT", "1");
    Feed({"3"});
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Fixed.txt"));
}

TEST_F(AutoSave, ASettingsFileSavedInPlaceByAnEditorIsNeverWipedAndNoShotIsLeftUnsaved) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    // What the user's editor holds and saves again and again, in place,
    // five times a second: the file is truncated, and written 20 ms later.
    const QByteArray edited = ReadFileBytes(IniFilePath()) + "; edited by the user\n";
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        const QByteArray path = QFile::encodeName(IniFilePath());
        while (!stop) {
            const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (::write(fd, edited.constData(), size_t(edited.size())) != edited.size()) {
                ::close(fd);
                return;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(180));
        }
    });
    QStringList statuses;
    for (int shot = 1; shot <= 40; ++shot) {
        Feed({QString::number(shot)});
        statuses << Status();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    editor.join();

    // The user's file, whole: every key, the user's line, at most a later
    // INDEX of the program's.
    const QByteArray now = ReadFileBytes(IniFilePath());
    EXPECT_TRUE(now.contains("; edited by the user")) << now.toStdString();
    for (const char* key : {"AUT", "Folder", "FileName"})
        EXPECT_NE(IniValue("AUTOSAVE", key), QStringLiteral("<none>")) << key;
    EXPECT_EQ(IniValue("Settings", "TXT"), QStringLiteral("1"));
    EXPECT_FALSE(statuses.contains(QStringLiteral("AUTO SAVE: off")));
    ASSERT_TRUE(CaughtUp());
    // Every shot in a file of its own.
    QStringList saved;
    for (const QString& file : QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        saved += TxtValues(ReadFileBytes(SavedFile(file)));
    saved.sort();
    QStringList sent = Shots(1, 40);
    sent.sort();
    EXPECT_EQ(saved, sent);
}

TEST_F(AutoSave, TheWindowAnswersWhileTheFolderHoldsAWrite) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    THeldDisk held;
    Saver().UseDisk(held.Disk());
    FormFixture::Feed({"1"});
    ASSERT_TRUE(WaitFor([&] { return held.Inside(); }));

    // The writer is inside the first file's write: shots still come into
    // the list and the buffer, and the window handles what is posted to it.
    FormFixture::Feed(Shots(2, 50));
    EXPECT_EQ(MemoLines().size(), 50);
    bool handled = false;
    PostToWindow([&] { handled = true; });
    ASSERT_TRUE(WaitFor([&] { return handled; }));
    EXPECT_TRUE(held.Inside());
    EXPECT_EQ(Saver().WaitingFiles(), 50u);
    EXPECT_EQ(Saver().UnsavedShots().load(), 50);

    // The folder answers again: every shot in its own file, in order.
    held.Release();
    ASSERT_TRUE(CaughtUp());
    for (int file = 1; file <= 50; ++file)
        EXPECT_EQ(TxtValues(ReadFileBytes(
                      SavedFile(QStringLiteral("Chrono_%1.txt").arg(file, 3, 10, QChar(u'0'))))),
                  QStringList{QString::number(file)});
    EXPECT_EQ(ReadKey("INDEX"), QStringLiteral("051"));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: Chrono_050.txt"));
    EXPECT_EQ(Saver().UnsavedShots().load(), 0);
    CloseForm();
}

TEST_F(AutoSave, AFullDiskAtCloseCountsOnlyTheShotsTheFixedFileLacks) {
    Start("AUT=10\nFileName=Fixed\n", "TXT=1\n");
    // The disk fills after 30 shots and is never freed.
    std::atomic<bool> full{false};
    TAutoSaveDisk disk = AutoSaveDisk();
    disk.WriteReplacing = [&full, real = disk.WriteReplacing](const QString& path,
                                                              const QByteArray& bytes) {
        if (full)
            throw Exception(
                QStringLiteral("write error: 28 (No space left on device: %1)").arg(path));
        real(path, bytes);
    };
    Saver().UseDisk(disk);
    Feed(Shots(1, 30));
    EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile("Fixed.txt"))), Shots(1, 30));
    full = true;
    Feed(Shots(31, 95));
    EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
    EXPECT_EQ(Saver().UnsavedShots().load(), 65);

    testing::internal::CaptureStderr();
    CloseForm();
    const QStringList told = StandardErrorLines(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(told.join(u'\n').contains(
        QStringLiteral("AUTO SAVE: 65 shots could not be saved on closing: write error: 28")))
        << told.join(u'\n').toStdString();
    EXPECT_EQ(TxtValues(ReadFileBytes(SavedFile("Fixed.txt"))), Shots(1, 30));
}

// The real writer with its save folder on a played FAT stick (the settings
// file stays where it is); the stick outlives the form.
class AutoSaveOnAStick : public AutoSave {
protected:
    void SaveOnTheStick() { Saver().UseDisk(AutoSaveDisk(FStick)); }
    QStringList Entries() const {
        return QDir(Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // The shots of every numbered file, in the order of the files.
    QStringList SavedShots() const {
        QStringList shots;
        for (const QString& name : Entries())
            if (name.startsWith(QStringLiteral("Chrono_")))
                shots += TxtValues(ReadFileBytes(SavedFile(name)));
        return shots;
    }

    TPlayedFatStick FStick;
};

TEST_F(AutoSaveOnAStick, AStickGoneBetweenAFilesWriteAndItsSyncLeavesEachShotInOneFile) {
    // Where the stick went, and what was at the file's name when it came
    // back: the file the failed write left, or a file of the shooter's.
    struct Case {
        const char* Name;
        TPlayedFatStick::TGo Go;
        bool Replaced;
        QStringList Files;
    };
    const QStringList three{"Chrono_001.txt", "Chrono_002.txt", "Chrono_003.txt"};
    const Case cases[] = {
        {"AtTheSync", TPlayedFatStick::AtSync, false, three},
        {"MidWrite", TPlayedFatStick::MidWrite, false, three},
        {"AnotherFileInItsPlace", TPlayedFatStick::MidWrite, true,
         three + QStringList{"Chrono_004.txt"}},
    };
    const QByteArray notes = Bom + "the shooter's own notes\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Files of a kilobyte and more: a write cut half-way leaves lines.
        Start("AUT=200\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
        SaveOnTheStick();
        Feed(Shots(1001, 1200));
        FStick.GoAt(c.Go);
        testing::internal::CaptureStderr();
        Feed(Shots(1201, 1400));
        EXPECT_EQ(Status(), QStringLiteral("AUTO SAVE: error"));
        ASSERT_TRUE(FStick.Gone());
        // The file keeps its name, with all or part of the batch.
        const QString left = SavedFile(QStringLiteral("Chrono_002.txt"));
        EXPECT_TRUE(CrLf(Shots(1201, 1400)).startsWith(ReadFileBytes(left)));
        if (c.Replaced) {
            QFile::remove(left);
            WriteTextFile(left, notes);
        }

        FStick.Back();
        Feed(Shots(1401, 1600));
        ASSERT_TRUE(CaughtUp());
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Entries(), c.Files);
        // Every shot in exactly one file; a file not the batch's is kept.
        QStringList saved = SavedShots();
        if (c.Replaced) {
            EXPECT_EQ(ReadFileBytes(left), notes);
            saved.removeAll(QStringLiteral("the shooter's own notes"));
        }
        EXPECT_EQ(saved, Shots(1001, 1600));
        EXPECT_EQ(told.find("exists already") != std::string::npos, c.Replaced) << told;
        EXPECT_EQ(ReadKey("INDEX"),
                  QStringLiteral("%1").arg(c.Files.size() + 1, 3, 10, QChar(u'0')));

        // The next start sweeps the folder: nothing to settle, nothing gone.
        CloseForm();
        StartFormOffline();
        EXPECT_EQ(Entries(), c.Files);
        if (!c.Replaced) {
            EXPECT_EQ(SavedShots(), Shots(1001, 1600));
        }
        CloseForm();
        QDir(Folder()).removeRecursively();
        QFile::remove(IniFilePath());
    }
}

TEST_F(AutoSaveOnAStick, ASavedFileCostsItsOwnWritesAndItsMarkOnceTheFolderIsKnown) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    SaveOnTheStick();
    // The first file learns the folder: a probe made and removed.
    Feed({"1"});
    EXPECT_EQ(FStick.Made(), 3);
    EXPECT_EQ(FStick.Removed(), 2);
    // Every later one: the file and its mark, the mark removed.
    Feed(Shots(2, 41));
    ASSERT_TRUE(CaughtUp());
    EXPECT_EQ(FStick.Made() - 3, 2 * 40);
    EXPECT_EQ(FStick.Removed() - 2, 40);
    EXPECT_EQ(SavedShots(), Shots(1, 41));
    EXPECT_EQ(Entries().size(), 41);

    // The stick goes for one file and comes back: the folder is learned
    // anew once, the shots all saved once.
    FStick.GoAt(TPlayedFatStick::AtSync);
    testing::internal::CaptureStderr();
    Feed({"42"});
    FStick.Back();
    Feed({"43"});
    ASSERT_TRUE(CaughtUp());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(SavedShots(), Shots(1, 43));
    EXPECT_EQ(Entries().size(), 43);
}

TEST_F(AutoSave, TheWriterThreadIsNamed) {
    Start("AUT=1\nFileName=Chrono_$\nINDEX=001\n", "TXT=1\n");
    // A stack of a close that waits says which thread is the writer.
    const auto writers = [] {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        int count = 0;
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (ReadFileBytes(tasks.filePath(task + "/comm")).trimmed() == "autosave-writer")
                ++count;
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return writers() == 1; }, 60));
    CloseForm();
    EXPECT_EQ(writers(), 0);
}
