// Tarvex Serial as a shooter uses it from the keyboard, in every style: Enter
// on the focused OPEN and CLOSE, the rows of the list for values and for a
// word wider than it, and the weight box after a change of units.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/Style.h"
#include "support/ListRows.h"
#include "links/PseudoTerminal.h"
#include "links/core/SerialLink.h"
#include "series/core/NumberText.h"
#include "support/FormFixture.h"

namespace {

using P = TForm1Probe;

constexpr double Grain = 0.06479891;

// Generous: a loaded machine may take seconds where an idle one takes
// milliseconds. No test waits this long when it passes.
constexpr int DeadlineSeconds = 30;

}  // namespace

class ShooterKeysAndList : public FormFixture {
protected:
    // The form in the style of the index, as a shooter starts it with that
    // style saved, active as the window the keyboard types into.
    TForm1& StartInStyle(int index) {
        WriteIniValue("Settings", "Style", QString::number(index));
        ApplySavedStyle();
        TForm1& form = StartFormOffline();
        form.Widget()->activateWindow();
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.Widget(); }));
        return form;
    }

    // The button takes the focus and the key goes to the focused widget.
    void PressOnFocused(TWinControl* button, int key, Qt::KeyboardModifiers modifiers) {
        button->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return button->Focused(); }));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, button->Widget());
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(focused, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(focused, &release);
    }
};

TEST_F(ShooterKeysAndList, EnterOpensAndClosesThePortAndTheListShowsEveryCharacter) {
    static_assert(!TARVEX_BLE, "this program tests the serial-only build");
    TPseudoTerminal device;
    ASSERT_TRUE(device.IsValid()) << "no pseudo-terminal";
    const QString path = device.SlavePath();
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE(StyleNames()[style].toStdString());
        WriteIniValue("Settings", "ComPort", path);
        WriteIniValue("Settings", "OpenCom", QStringLiteral("0"));
        TForm1& form = StartInStyle(style);
        ASSERT_EQ(form.Memo1->Width(), 87);
        ASSERT_TRUE(form.SelectComPort(path));

        PressOnFocused(form.Button1, Qt::Key_Return, Qt::NoModifier);
        ASSERT_TRUE(P::FSerialLink(form).IsOpen());
        EXPECT_EQ(form.Button1->Caption(), "CLOSE");
        ASSERT_TRUE(device.Write("812.5\n99999.99\n123456789\n82"));
        ASSERT_TRUE(WaitFor([&] { return MemoLines().size() == 3; }, DeadlineSeconds));
        PressOnFocused(form.Button1, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(P::FSerialLink(form).IsOpen());
        EXPECT_EQ(form.Button1->Caption(), "OPEN");
        ASSERT_TRUE(WaitFor([&] { return MemoLines().size() == 4; }, DeadlineSeconds));
        ASSERT_EQ(MemoLines(),
                  QStringList({"812.5", "99999.99", "123456789", "LOG: unfinished line: 82"}));

        auto* list = static_cast<QPlainTextEdit*>(form.Memo1->Widget());
        for (const char* value : {"812.5", "99999.99"}) {
            SCOPED_TRACE(value);
            const TListRows rows = ListRowsOf(list, QString::fromLatin1(value));
            EXPECT_EQ(rows.Count, 1);
            EXPECT_EQ(rows.Hidden, "");
        }
        for (const char* wide : {"123456789", "LOG: unfinished line: 82"}) {
            SCOPED_TRACE(wide);
            const TListRows rows = ListRowsOf(list, QString::fromLatin1(wide));
            EXPECT_GT(rows.Count, 1);
            EXPECT_EQ(rows.Hidden, "");
        }
        CloseForm();
        EXPECT_FALSE(device.SlaveHeld());
    }
}

TEST_F(ShooterKeysAndList, TheWeightAUnitSwitchWritesShowsFromItsStart) {
    WriteIniValue("Settings", "CNV", QStringLiteral("1"));
    WriteIniValue("Settings", "MU", QStringLiteral("10"));
    WriteIniValue("Settings", "MultiplierG", QStringLiteral("1"));
    TForm1& form = StartFormOffline();
    auto* box = qobject_cast<QLineEdit*>(form.Edit1->Widget());
    ASSERT_TRUE(box);
    form.CheckBox1->SetChecked(false);
    EXPECT_EQ(form.Edit1->Text(), FormatDot12(1 / Grain));
    // The caret, and with it the view, at the text's start, inside the box.
    EXPECT_EQ(box->cursorPosition(), 0);
    box->grab();
    const QRect caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(box->contentsRect().contains(caret.center())) << caret.x();
}
