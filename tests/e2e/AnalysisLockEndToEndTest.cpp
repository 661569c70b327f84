// Shots fired at the bench while the shooter reads an analysis result, in
// both real programs on Qt's X11 platform, clicked as a shooter clicks: three
// shots, SYM, two more shots, R. The result stays as it is while the two
// shots come, automatic saving writes them at once, and R brings them back
// after the first three. The list is read through SAVE, the way a shooter
// gets it out of the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "ProgramHarness.h"
#include "X11Display.h"

namespace {

// The centres of the buttons the test clicks, in the window (the same in
// both programs).
struct TPoint {
    int X;
    int Y;
};
constexpr TPoint SaveButton{53, 79};
constexpr TPoint RefreshButton{257, 256};
constexpr TPoint SymButton{314, 256};

}  // namespace

class AnalysisLockEndToEnd : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure()) return;
        if (!FDisplay.Started()) GTEST_SKIP() << FDisplay.WhyNot();
        FXdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (FXdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    }

    // Runs xdotool on the test's display; its output, trimmed.
    QByteArray XDoTool(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), FDisplay.Name());
        tool.setProcessEnvironment(environment);
        tool.start(FXdotool, arguments);
        EXPECT_TRUE(tool.waitForFinished(DeadlineMs)) << arguments.join(' ').toStdString();
        return tool.readAllStandardOutput().trimmed();
    }

    // A click of the left button at the point of the main window.
    void Click(TPoint point) {
        XDoTool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(FWindow),
                 QString::number(point.X), QString::number(point.Y), QStringLiteral("click"),
                 QStringLiteral("1")});
    }

    // SAVE, and Return in its dialog, which takes the proposed name
    // (Save_<index>.txt); returns the lines of the file written.
    QList<QByteArray> SaveList(int index) {
        Click(SaveButton);
        // The dialog is shown, another window of the program than the main
        // one, and has the keyboard.
        const QByteArray main = QByteArray::number(FWindow);
        const QString pid = QString::number(FProcess.processId());
        EXPECT_TRUE(WaitFor([&] {
            const QByteArray focus = XDoTool({QStringLiteral("getwindowfocus")});
            if (focus.isEmpty() || focus == main) return false;
            const QList<QByteArray> shown =
                XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), pid})
                    .split('\n');
            return shown.contains(focus);
        })) << "no save dialog";
        XDoTool({QStringLiteral("key"), QStringLiteral("Return")});
        const QString file = Path("Prog/MYSHOTS/Save_00") + QString::number(index) + ".txt";
        EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(file); })) << "nothing saved";
        return Values(ReadFileBytes(file));
    }

    // The lines of an automatically saved file, once it exists.
    QList<QByteArray> AutoSaved(int index) {
        const QString file = Path("Prog/AUTOSAVE/Chrono_00") + QString::number(index) + ".txt";
        EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(file); }))
            << "Chrono_00" << index << ".txt was not saved";
        return Values(ReadFileBytes(file));
    }

    TX11Display FDisplay;
    QString FXdotool;
    std::uint32_t FWindow = 0;
};

TEST_P(AnalysisLockEndToEnd, ShotsFiredWhileSymIsShownAreSavedAndComeBackWithRefresh) {
    // Every shot its own file, so each one shows when it was saved.
    ASSERT_TRUE(WriteFile(FIni, "[Settings]\nComPort=" + FTerminal.SlavePath().toUtf8() +
                                    "\nOpenCom=1\nTXT=1\n"
                                    "[AUTOSAVE]\nAUT=1\nFolder=./AUTOSAVE\n"
                                    "FileName=Chrono_$\nINDEX=001\n"
                                    "[TXTCSV]\nFolder=./MYSHOTS\nFileName=Save_$\nINDEX=001\n"));
    QProcessEnvironment environment = FFolder.Environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), FDisplay.Name());
    // The X keyboard library hands strndup a name without its final zero,
    // which AddressSanitizer's strict string checks read past: a finding in
    // a system library, not in the program.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + QStringLiteral(":strict_string_checks=0"));
    FProcess.setStandardErrorFile(Path("stderr.txt"));
    ASSERT_NO_FATAL_FAILURE(FFolder.Start(FProcess, environment));
    ASSERT_TRUE(WaitForPortOpen(FProcess, FTerminal)) << "the program did not open its port";
    const qint64 pid = FProcess.processId();
    ASSERT_TRUE(WaitFor([&] { return (FWindow = FDisplay.ClosableWindowOf(pid)) != 0; }))
        << "no window of the program on " << FDisplay.Name().toStdString();

    ASSERT_TRUE(FTerminal.Write(ShotLines(800, 802)));
    ASSERT_EQ(AutoSaved(3), Numbers(802, 802));

    // SYM: first minus last.
    Click(SymButton);
    ASSERT_EQ(SaveList(1), QList<QByteArray>{"-2"});

    // Two shots while the result is shown: each is saved at once, and the
    // result stays as it was.
    ASSERT_TRUE(FTerminal.Write(ShotLines(803, 804)));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(AutoSaved(i), Numbers(799 + i, 799 + i)) << i;
    EXPECT_EQ(SaveList(2), QList<QByteArray>{"-2"});

    // R: every shot, in the order fired.
    Click(RefreshButton);
    EXPECT_EQ(SaveList(3), Numbers(800, 804));

    // The next shot goes into the list again.
    ASSERT_TRUE(FTerminal.Write(ShotLines(805, 805)));
    EXPECT_EQ(AutoSaved(6), Numbers(805, 805));
    EXPECT_EQ(SaveList(4), Numbers(800, 805));

    EndWith(FProcess, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Programs, AnalysisLockEndToEnd, ::testing::ValuesIn(Programs),
                         ProgramTestName);
