// The close of a window whose automatic-save folder holds a write: the
// window goes on answering while the close waits, but what the user clicks
// or types then reaches nothing, and a second close that comes before the
// wait was shown (a double click) lets the close go on. The input comes as
// the window system gives it, through the application to the window. (A
// second close ending the wait, once shown, is tested on a real X server in
// tests/e2e: it ends the process.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "support/FormFixture.h"
#include "support/HeldDisk.h"
#include "storage/core/AutoSaver.h"

namespace {

QWindow* WindowOf(QWidget* widget) {
    return widget->window()->windowHandle();
}

void Click(QWidget* widget) {
    QTest::mouseClick(WindowOf(widget), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(widget->window(), widget->rect().center()));
}

void PressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(WindowOf(widget), key, modifiers);
}

constexpr const char* ShownWait = "AUTO SAVE: 3 shots wait; closing again quits without them";

}  // namespace

class CloseWait : public FormFixture {
protected:
    // Three shots, one file each, the first one's write held: the close
    // will wait for three files.
    void StartWithThreeFilesHeld() {
        WriteTextFile(IniFilePath(),
                      "[Settings]\nTXT=1\n[AUTOSAVE]\nAUT=1\nFileName=Chrono_$\nINDEX=001\n");
        StartFormOffline();
        WaitForStartUpSweep();
        TForm1Probe::AutoSaver(Form()).UseDisk(FHeld.Disk());
        Feed({"801", "802", "803"});
        ASSERT_TRUE(WaitFor([&] { return FHeld.Inside(); }));
    }

    // Runs step once the close waits.
    void InTheWait(std::function<void()> step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, step = std::move(step)] {
                FRanInWait = TForm1Probe::AutoSaver(Form()).Closing();
                step();
            },
            Qt::QueuedConnection);
    }

    QStringList SavedFiles() const {
        return QDir(FDir.filePath(QStringLiteral("AUTOSAVE"))).entryList(QDir::Files, QDir::Name);
    }

    THeldDisk FHeld;
    bool FRanInWait = false;
};

TEST_F(CloseWait, ClicksAndKeysReachNothingWhileTheCloseWaitsForTheFolder) {
    ASSERT_NO_FATAL_FAILURE(StartWithThreeFilesHeld());
    const QStringList listed = MemoLines();
    const QString weight = Form().Edit1->Text();

    // The clicks and keys a user gives the window while the close waits
    // (CLEAR, Ctrl+T, a digit into the weight box) change nothing, and the
    // folder answers at the end.
    QString shownBefore, shownAfter;
    QStringList listAfter;
    QString weightAfter;
    InTheWait([&] {
        shownBefore = Status();
        Click(Form().ButtonClear->Widget());
        PressKey(Form().Memo1->Widget(), Qt::Key_T, Qt::ControlModifier);
        Form().Edit1->Widget()->setFocus();
        PressKey(Form().Edit1->Widget(), Qt::Key_5, Qt::NoModifier);
        listAfter = MemoLines();
        shownAfter = Status();
        weightAfter = Form().Edit1->Text();
        FHeld.Release();
    });
    CloseForm();

    ASSERT_TRUE(FRanInWait);
    EXPECT_EQ(shownBefore, QStringLiteral("AUTO SAVE: writing 3 waiting files before closing"));
    EXPECT_EQ(shownAfter, shownBefore) << "Ctrl+T reached the window";
    EXPECT_EQ(listAfter, listed) << "CLEAR reached the window";
    EXPECT_EQ(weightAfter, weight) << "a key reached the weight box";
    // Every shot in its file, in TXT as the settings say (not CSV).
    EXPECT_EQ(SavedFiles(), (QStringList{"Chrono_001.txt", "Chrono_002.txt", "Chrono_003.txt"}));
}

// Outside the close the same input reaches the window: the test above
// would prove nothing otherwise.
TEST_F(CloseWait, TheSameClickAndKeyReachTheWindowOutsideTheClose) {
    ASSERT_NO_FATAL_FAILURE(StartWithThreeFilesHeld());
    const QString weight = Form().Edit1->Text();
    Click(Form().ButtonClear->Widget());
    Form().Edit1->Widget()->setFocus();
    PressKey(Form().Edit1->Widget(), Qt::Key_5, Qt::NoModifier);
    EXPECT_TRUE(MemoLines().isEmpty()) << "the click did not reach CLEAR";
    EXPECT_NE(Form().Edit1->Text(), weight) << "the key did not reach the weight box";
    FHeld.Release();
}

// A close from the window system (the close button) while the close waits:
// before the wait was shown it is a double click, and the close goes on to
// write every shot. After about a second the status line shows the wait:
// how many shots a second close would give up.
TEST_F(CloseWait, ASecondCloseBeforeTheWaitWasShownLetsTheCloseGoOn) {
    ASSERT_NO_FATAL_FAILURE(StartWithThreeFilesHeld());
    bool closedEarly = false;
    bool shownInTime = false;
    QString shown;
    InTheWait([&] {
        // (Read before the close, on this thread: the wait cannot be shown
        // in between.)
        if (!Status().contains(QStringLiteral("closing again"))) {
            WindowOf(Form().Widget())->close();
            closedEarly = true;
        }
        shownInTime = WaitFor([&] { return Status().contains(QStringLiteral("closing again")); });
        shown = Status();
        FHeld.Release();
    });
    CloseForm();

    ASSERT_TRUE(FRanInWait);
    EXPECT_TRUE(shownInTime);
    EXPECT_EQ(shown, QString::fromLatin1(ShownWait));
    EXPECT_EQ(SavedFiles(), (QStringList{"Chrono_001.txt", "Chrono_002.txt", "Chrono_003.txt"}));
    if (!closedEarly)
        GTEST_SKIP() << "the machine was too slow to close again before the wait showed";
}
