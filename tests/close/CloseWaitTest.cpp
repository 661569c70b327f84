// The close of a window whose automatic-save folder holds a write: the
// window goes on answering while the close waits, but what the user clicks
// or types then reaches nothing. (A second close from the window system
// ending the wait is tested on a real X server in tests/e2e.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "support/FormFixture.h"
#include "support/HeldDisk.h"
#include "storage/core/AutoSaver.h"

namespace {

void Click(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

}  // namespace

class CloseWait : public FormFixture {};

TEST_F(CloseWait, ClicksAndKeysReachNothingWhileTheCloseWaitsForTheFolder) {
    WriteTextFile(IniFilePath(),
                  "[Settings]\nTXT=1\n[AUTOSAVE]\nAUT=1\nFileName=Chrono_$\nINDEX=001\n");
    StartFormOffline();
    WaitForStartUpSweep();
    THeldDisk held;
    TForm1Probe::AutoSaver(Form()).UseDisk(held.Disk());
    Feed({"801", "802", "803"});
    ASSERT_TRUE(WaitFor([&] { return held.Inside(); }));
    const QStringList listed = MemoLines();
    const QString weight = Form().Edit1->Text();

    // Run while the close waits: the clicks and keys a user gives the window
    // then (CLEAR, Ctrl+T, a digit into the weight box) change nothing, and
    // the folder answers at the end.
    bool ranInWait = false;
    QString shownBefore, shownAfter;
    QStringList listAfter;
    QString weightAfter;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            ranInWait = TForm1Probe::AutoSaver(Form()).Closing();
            shownBefore = Status();
            Click(Form().ButtonClear->Widget());
            PressKey(Form().Memo1->Widget(), Qt::Key_T, Qt::ControlModifier, QStringLiteral("t"));
            Form().Edit1->Widget()->setFocus();
            PressKey(Form().Edit1->Widget(), Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
            listAfter = MemoLines();
            shownAfter = Status();
            weightAfter = Form().Edit1->Text();
            held.Release();
        },
        Qt::QueuedConnection);
    CloseForm();

    ASSERT_TRUE(ranInWait);
    EXPECT_EQ(shownBefore, QStringLiteral("AUTO SAVE: writing 3 waiting files before closing"));
    EXPECT_EQ(shownAfter, shownBefore) << "Ctrl+T reached the window";
    EXPECT_EQ(listAfter, listed) << "CLEAR reached the window";
    EXPECT_EQ(weightAfter, weight) << "a key reached the weight box";
    // Every shot in its file, in TXT as the settings say (not CSV).
    EXPECT_EQ(QDir(FDir.filePath(QStringLiteral("AUTOSAVE"))).entryList(QDir::Files, QDir::Name),
              (QStringList{"Chrono_001.txt", "Chrono_002.txt", "Chrono_003.txt"}));
}
