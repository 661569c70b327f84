// The application-wide Ctrl shortcuts sent as real key events to the
// controls, the form's own key rules, the hover state of the command
// buttons and the unit hints.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include "links/PseudoTerminal.h"
#include "links/core/SerialLink.h"
#include "platform/chart/Chart.h"
#include "platform/core/FormatFloat.h"
#include "platform/core/IniFile.h"
#include "support/FormFixture.h"

namespace {

using P = TForm1Probe;

// Conversion factors used to build the expected hints: metres per foot, grams per grain, and
// foot-pounds per joule.
constexpr double Foot = 0.3048;
constexpr double Grain = 0.06479891;
constexpr double FootPoundsPerJoule = 0.737562149;

// Counts the key presses that reach a widget.
class KeyCounter : public QObject {
public:
    // The filter goes on in the constructor and comes off in the destructor. The QPointer turns
    // null if the widget is destroyed first, and the destructor then skips the removal.
    explicit KeyCounter(QWidget* widget) : FWidget(widget) { widget->installEventFilter(this); }
    ~KeyCounter() override {
        if (FWidget) FWidget->removeEventFilter(this);
    }
    int Presses = 0;

protected:
    // Only KeyPress is counted, so a key press and its release count once. Returning false lets
    // every event go on to the widget, so counting never changes what the widget does.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++Presses;
        return false;
    }

private:
    QPointer<QWidget> FWidget;
};

// Presses and releases a key on the widget, as the keyboard would.
void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Both events are sent synchronously with sendEvent, so whatever the press triggers has
    // finished when this returns. That lets the callers check the result straight away, without
    // waiting for the event loop.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Builds the expected hint with a '.' separator whatever the locale, then a space and the unit.
// For example, Hint(304.8 / Foot, 3, "ft/s") gives "1000.000 ft/s".
QString Hint(double value, int decimals, const char* unit) {
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(unit);
}

}  // namespace

class Keyboard : public FormFixture {
protected:
    // The value is written to the ini file, so the tests set it before StartForm for the form to
    // read it.
    void SetCnv(bool on) {
        TIniFile(IniFilePath())
            .WriteInteger(QStringLiteral("Settings"), QStringLiteral("CNV"), on ? 1 : 0);
    }
};

// Each shortcut is pressed on the memo, the edit and the chart. The counter must stay at zero,
// meaning the press was taken before it reached the control, and neither text may change.
TEST_F(Keyboard, CtrlShortcutsRunFromEveryControlAndAreNotDelivered) {
    struct Key {
        int code;
        Qt::KeyboardModifiers modifiers;
        const char* name;
        // What the action leaves behind; empty for actions with nothing to
        // show on an empty list (filter and refresh).
        std::function<void(TForm1&)> check;
    };
    const Key keys[] = {
        {Qt::Key_P, Qt::ControlModifier, "Ctrl+P",
         [](TForm1& f) {
             EXPECT_TRUE(P::FPowerFactorMode(f));
             EXPECT_FALSE(P::FPowerFactorIpsc(f));
             EXPECT_EQ(f.Label17->Caption(), "PF");
         }},
        {Qt::Key_O, Qt::ControlModifier, "Ctrl+O",
         [](TForm1& f) {
             EXPECT_TRUE(P::FPowerFactorMode(f));
             EXPECT_TRUE(P::FPowerFactorIpsc(f));
         }},
        {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+P",
         [](TForm1& f) { EXPECT_TRUE(P::FPowerFactorMode(f)); }},
        {Qt::Key_T, Qt::ControlModifier, "Ctrl+T",
         [](TForm1& f) {
             EXPECT_FALSE(P::FTxtFormat(f));
             EXPECT_EQ(f.Label20->Caption(), "Format: CSV");
         }},
        {Qt::Key_F, Qt::ControlModifier, "Ctrl+F", {}},
        {Qt::Key_R, Qt::ControlModifier, "Ctrl+R", {}},
        {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+R", {}},
    };
    // A known weight in Edit1; a shortcut that leaked through as typing would change this text.
    StartForm();
    Form().Edit1->SetText(QStringLiteral("8"));
    TControl* const controls[] = {Form().Memo1, Form().Edit1, Form().Chart1};
    for (TControl* control : controls) {
        for (const Key& key : keys) {
            SCOPED_TRACE(control->Name.toStdString() + " " + key.name);
            // The state is reset before every key, so each check sees the effect of one action
            // from the same start. Because FTxtFormat starts true, Ctrl+T must show CSV.
            P::FPowerFactorMode(Form()) = false;
            P::FPowerFactorIpsc(Form()) = false;
            P::FTxtFormat(Form()) = true;
            Form().Label20->SetCaption(QString());
            const QString memo = Form().Memo1->Text();
            // Controls that are not TWinControl get a null from dynamic_cast and are not focused;
            // the key is still sent to their widget.
            if (auto* focusable = dynamic_cast<TWinControl*>(control)) focusable->SetFocus();

            KeyCounter counter(control->Widget());
            // Qt's letter key codes are consecutive, so Key_P - Key_A + 1 = 16, the character a
            // terminal sends for Ctrl+P.
            const QChar letter = QChar(key.code - Qt::Key_A + 1);  // the control character
            PressKey(control->Widget(), key.code, key.modifiers, QString(letter));

            EXPECT_EQ(counter.Presses, 0);
            EXPECT_EQ(Form().Memo1->Text(), memo);
            EXPECT_EQ(Form().Edit1->Text(), "8");
            if (key.check) key.check(Form());
        }
    }
}

// The opposite case: a plain 'p' reaches the edit and is typed, and Ctrl+A, which is not a
// shortcut here, reaches the memo once.
TEST_F(Keyboard, KeysWithoutCtrlAndOtherCtrlKeysReachTheControl) {
    StartForm();
    Form().Edit1->SetText(QString());
    Form().Edit1->SetFocus();
    {
        KeyCounter counter(Form().Edit1->Widget());
        PressKey(Form().Edit1->Widget(), Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
        EXPECT_EQ(counter.Presses, 1);
        EXPECT_EQ(Form().Edit1->Text(), "p");
        EXPECT_FALSE(P::FPowerFactorMode(Form()));
    }
    {
        KeyCounter counter(Form().Memo1->Widget());
        PressKey(Form().Memo1->Widget(), Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
        EXPECT_EQ(counter.Presses, 1);
    }
}

TEST_F(Keyboard, TabAndShiftTabFollowTheResourceOrderAndTypeNothing) {
    StartFormOffline();
    TForm1& form = Form();
    SetListQuietly({"812.5", "806.05"});
    form.Memo2->SetText(QStringLiteral("Bluetooth scanner"));
    // Focus only moves inside the active window, and activation is asynchronous, so the test waits
    // for it before setting the focus.
    form.Widget()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.Widget(); }));
    form.Memo1->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return form.Memo1->Focused(); }));

    // The resource's order; the chart and the grid panel take no focus.
    const std::vector<TWinControl*> order{
        form.Memo1,          form.Button1,   form.ComboBox1, form.ButtonClear, form.ButtonSave,
        form.CheckBoxScroll, form.CheckBox1, form.Edit1,     form.Button2,     form.CheckBoxAuto,
        form.CheckBoxAuto50, form.CheckBox2, form.SCAN,      form.CONNECT,     form.Edit2,
        form.Memo2,          form.CheckBox3};
    // Shift+Tab is sent as Key_Backtab with no text, and Tab carries "\t". A control that typed
    // that text would fail the content checks at the end.
    const auto press = [](bool back) {
        PressKey(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                 back ? Qt::ShiftModifier : Qt::NoModifier,
                 back ? QString() : QStringLiteral("\t"));
    };
    // Round the window forwards and back to the list, twice each way, so
    // that both memos are left by Tab and by Shift+Tab.
    for (int round = 0; round < 2; ++round) {
        // With 17 controls, the last step is i = 17, and 17 % 17 wraps the focus back to order[0],
        // Memo1.
        for (size_t i = 1; i <= order.size(); ++i) {
            press(false);
            const TWinControl* expected = order[i % order.size()];
            ASSERT_TRUE(expected->Focused()) << "Tab to " << expected->Name.toStdString();
        }
    }
    for (int round = 0; round < 2; ++round) {
        // Counting down from size means the first Shift+Tab from Memo1 lands on order[16], the
        // last control, and the round ends back on Memo1.
        for (size_t i = order.size(); i-- > 0;) {
            press(true);
            const TWinControl* expected = order[i];
            ASSERT_TRUE(expected->Focused()) << "Shift+Tab to " << expected->Name.toStdString();
        }
    }
    // Nothing was typed: both memos keep their text, and Edit1 gained no whitespace.
    EXPECT_EQ(MemoLines(), QStringList({"812.5", "806.05"}));
    EXPECT_EQ(form.Memo2->Text(), "Bluetooth scanner");
    EXPECT_EQ(form.Edit1->Text(), form.Edit1->Text().trimmed());
}

// Enter and the keypad's Enter press the push button that has the focus,
// once per press, as Space does: the port opens and closes from the
// keyboard, and CLEAR and SAVE go as from the mouse.
TEST_F(Keyboard, EnterAndKeypadEnterPressTheFocusedPushButton) {
    // The pseudo-terminal gives the form a real port path. OpenCom=0 keeps the port closed at
    // start, so the first Enter is what opens it.
    TPseudoTerminal device;
    ASSERT_TRUE(device.IsValid()) << "no pseudo-terminal";
    const QString path = device.SlavePath();
    WriteTextFile(IniFilePath(), "[Settings]\nComPort=" + path.toUtf8() + "\nOpenCom=0\n");
    TForm1& form = StartFormOffline();
    ASSERT_TRUE(form.SelectComPort(path));
    form.Widget()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.Widget(); }));
    // The key goes where the keyboard sends it: to the focused widget.
    const auto press = [&](TWinControl* button, int key, Qt::KeyboardModifiers modifiers) {
        button->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return button->Focused(); }));
        ASSERT_EQ(QApplication::focusWidget(), button->Widget());
        PressKey(QApplication::focusWidget(), key, modifiers, QStringLiteral("\r"));
    };

    press(form.Button1, Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(P::FSerialLink(form).IsOpen());
    EXPECT_EQ(form.Button1->Caption(), "CLOSE");
    // A held key presses once: its repeats leave the port open.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    ASSERT_TRUE(P::FSerialLink(form).IsOpen());

    // "812.5\n" is a full line, and "82" has no line end. Closing the port then logs the fragment
    // as an unfinished line below the shot.
    ASSERT_TRUE(device.Write("812.5\n82"));
    ASSERT_TRUE(WaitFor([&] { return MemoLines() == QStringList{"812.5"}; }, 30));
    press(form.Button1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(P::FSerialLink(form).IsOpen());
    EXPECT_EQ(form.Button1->Caption(), "OPEN");
    ASSERT_TRUE(WaitFor(
        [&] {
            return MemoLines() == QStringList({"812.5", "LOG: unfinished line: 82"});
        },
        30));

    // SAVE goes through the dialog recorder as one save request. CLEAR empties the list without
    // showing any message.
    press(form.ButtonSave, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(FDialogs.SaveRequests.size(), 1u);
    press(form.ButtonClear, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(MemoLines().isEmpty());
    EXPECT_TRUE(FDialogs.Messages.isEmpty());
}

// Ctrl+T changes only the in-memory format and Label20: after two toggles the ini file still holds
// TXT=1. QChar(20) is Ctrl+T's control character ('T' - 'A' + 1).
TEST_F(Keyboard, CtrlTTogglesTheSaveFormatForThisRunOnly) {
    TIniFile(IniFilePath()).WriteInteger(QStringLiteral("Settings"), QStringLiteral("TXT"), 1);
    StartForm();
    P::FTxtFormat(Form()) = true;
    QWidget* memo = Form().Memo1->Widget();
    PressKey(memo, Qt::Key_T, Qt::ControlModifier, QString(QChar(20)));
    EXPECT_EQ(Form().Label20->Caption(), "Format: CSV");
    EXPECT_FALSE(P::FTxtFormat(Form()));
    PressKey(memo, Qt::Key_T, Qt::ControlModifier, QString(QChar(20)));
    EXPECT_EQ(Form().Label20->Caption(), "Format: TXT");
    EXPECT_TRUE(P::FTxtFormat(Form()));
    EXPECT_EQ(
        TIniFile(IniFilePath()).ReadInteger(QStringLiteral("Settings"), QStringLiteral("TXT"), -1),
        1);
}

// FormKeyDown clears the key to 0 when it consumes it and leaves it as it was otherwise. Ctrl+P
// with Shift and Alt, and Ctrl+Alt+T, are still taken. Ctrl+Shift+R and Ctrl+X pass through with
// their key intact.
TEST_F(Keyboard, FormKeyDownConsumesOnlyItsShortcuts) {
    struct Case {
        WORD key;
        bool shift, ctrl, alt;
        WORD keyAfter;
        bool powerFactor;
        const char* status;
    };
    const Case cases[] = {
        {'P', false, true, false, 0, true, ""},
        {'P', true, true, true, 0, true, ""},
        {'P', false, false, false, 'P', false, "-"},
        {'O', false, true, false, 0, true, ""},
        {'T', false, true, true, 0, false, "Format: CSV"},
        {'F', false, true, false, 0, false, "-"},
        {'R', false, true, false, 0, false, "-"},
        // Ctrl+Shift+R is the hook's alone; the form leaves it.
        {'R', true, true, false, 'R', false, "-"},
        {'X', false, true, false, 'X', false, "-"},
    };
    StartForm();
    for (const Case& c : cases) {
        // The trace names the key and its Shift and Ctrl flags; Alt is not shown.
        SCOPED_TRACE(std::string(1, char(c.key)) + (c.shift ? " shift" : "") +
                     (c.ctrl ? " ctrl" : ""));
        P::FPowerFactorMode(Form()) = false;
        P::FPowerFactorIpsc(Form()) = false;
        P::FTxtFormat(Form()) = true;
        // Label20 is set to "-" so the test can see which actions rewrite it: the power factor
        // keys leave it empty, Ctrl+T shows CSV, and the rest keep "-".
        Form().Label20->SetCaption(QStringLiteral("-"));
        WORD key = c.key;
        TShiftState shift;
        shift.Shift = c.shift;
        shift.Ctrl = c.ctrl;
        shift.Alt = c.alt;
        Form().FormKeyDown(&Form(), key, shift);
        EXPECT_EQ(key, c.keyAfter);
        EXPECT_EQ(P::FPowerFactorMode(Form()), c.powerFactor);
        EXPECT_EQ(Form().Label20->Caption(), c.status);
    }
}

// Entering a command button sets its command, and entering Label20 sets None. Leaving clears the
// command only when the control left is the hovered one: leaving SpeedButton5 while SpeedButton6
// is hovered keeps Cmp, and leaving Label20 while DV is hovered keeps DV.
TEST_F(Keyboard, HoverFollowsTheCommandButtonUnderThePointer) {
    StartForm();
    TForm1& f = Form();
    struct Step {
        bool enter;
        TObject* sender;
        TAnalysisCommand hovered;
    };
    using C = TAnalysisCommand;
    const Step steps[] = {
        {true, f.SpeedButton3, C::Refresh}, {false, f.SpeedButton3, C::None},
        {true, f.SpeedButton5, C::Sym},     {true, f.SpeedButton6, C::Cmp},
        {false, f.SpeedButton5, C::Cmp},    {false, f.SpeedButton6, C::None},
        {true, f.SpeedButton7, C::DV},      {true, f.Label20, C::None},
        {true, f.SpeedButton7, C::DV},      {false, f.Label20, C::DV},
        {false, f.SpeedButton7, C::None},
    };
    for (const Step& s : steps) {
        if (s.enter)
            f.AnalysisButtonEnter(s.sender);
        else
            f.AnalysisButtonLeave(s.sender);
        EXPECT_EQ(P::FHoveredCommand(f), s.hovered);
    }
}

// The hint shows the value in the unit the label does not show. For example, 304.8 m/s gives
// "1000.000 ft/s", and a caption of "ft/s" turns 1000 ft/s into "304.800 m/s". "812,5" in the big
// label is read with a comma and gives about 2665.682 ft/s. "--" has no value, so the earlier hint
// stays.
TEST_F(Keyboard, UnitHintsShowTheOtherUnit) {
    struct Case {
        const char* name;
        std::function<void(TForm1&)> setup;
        std::function<void(TForm1&)> enter;
        std::function<TLabel*(TForm1&)> label;
        QString hint;
    };
    const auto velocity = [](TForm1& f) { f.Label16MouseEnter(f.Label16); };
    const auto energy = [](TForm1& f) { f.Label17MouseEnter(f.Label17); };
    const auto weight = [](TForm1& f) { f.Label18MouseEnter(f.Label18); };
    const auto label16 = [](TForm1& f) { return f.Label16; };
    const auto label17 = [](TForm1& f) { return f.Label17; };
    const auto label18 = [](TForm1& f) { return f.Label18; };
    // The energy cases: 360 J gives about 265.522 ft-lb. In CNV mode the energy comes from the
    // cached velocity and the grams, not Label15's 1.00: 300 * 300 * 8 / 2000 = 360 J, the same
    // 265.522 ft-lb. An 8 g weight gives about 123.458919 gr, and in CNV mode FWeightGrams is used
    // even when Edit1 holds "abc".
    const Case cases[] = {
        {"velocity m/s",
         [](TForm1&) { ShownSeries().Assign(std::vector<double>{304.8}, true, false); }, velocity,
         label16, Hint(304.8 / Foot, 3, "ft/s")},
        {"velocity ft/s",
         [](TForm1& f) {
             f.Label16->SetCaption(QStringLiteral("ft/s"));
             ShownSeries().Assign(std::vector<double>{1000}, true, false);
         },
         velocity, label16, Hint(1000 * Foot, 3, "m/s")},
        {"velocity from the big label",
         [](TForm1& f) { f.Label2->SetCaption(QStringLiteral("812,5")); }, velocity, label16,
         Hint(812.5 / Foot, 3, "ft/s")},
        {"no velocity keeps the hint",
         [](TForm1& f) {
             f.Label2->SetCaption(QStringLiteral("--"));
             f.Label16->SetHint(QStringLiteral("before"));
         },
         velocity, label16, QStringLiteral("before")},
        {"velocity in CNV from the cache",
         [](TForm1&) {
             // The last velocity is another than the cache's last.
             ShownSeries().Assign(std::vector<double>{1}, true, false);
             ShownSeries().RebuildVelocityCache(std::vector<double>{290, 300}, true);
         },
         velocity, label16, Hint(300 / Foot, 3, "ft/s")},
        {"power factor", [](TForm1& f) { P::FPowerFactorMode(f) = true; }, energy, label17,
         QStringLiteral("Power Factor IPSC")},
        {"power factor IPSC",
         [](TForm1& f) {
             P::FPowerFactorMode(f) = true;
             P::FPowerFactorIpsc(f) = true;
         },
         energy, label17, QStringLiteral("Power Factor")},
        {"energy J", [](TForm1& f) { f.Label15->SetCaption(QStringLiteral("360.00")); }, energy,
         label17, Hint(360 * FootPoundsPerJoule, 3, "ft-lb")},
        {"energy ft-lb",
         [](TForm1& f) {
             f.Label17->SetCaption(QStringLiteral("ft-lb"));
             f.Label15->SetCaption(QStringLiteral("265.52"));
         },
         energy, label17, Hint(265.52 / FootPoundsPerJoule, 3, "J")},
        {"energy in CNV from the cache and grams",
         [](TForm1& f) {
             ShownSeries().RebuildVelocityCache(std::vector<double>{300}, true);
             P::FWeightGrams(f) = 8;
             f.Label15->SetCaption(QStringLiteral("1.00"));
         },
         energy, label17, Hint(300.0 * 300 * 8 / 2000 * FootPoundsPerJoule, 3, "ft-lb")},
        {"weight not a number", [](TForm1& f) { f.Edit1->SetText(QStringLiteral("abc")); }, weight,
         label18, QStringLiteral("Edit1 nie zawiera poprawnej liczby.")},
        {"weight grams", [](TForm1& f) { f.Edit1->SetText(QStringLiteral("8")); }, weight, label18,
         Hint(8 / Grain, 6, "gr")},
        {"weight grains",
         [](TForm1& f) {
             f.Label18->SetCaption(QStringLiteral("gr"));
             f.Edit1->SetText(QStringLiteral("123.5"));
         },
         weight, label18, Hint(123.5 * Grain, 6, "g")},
        {"weight in CNV from the grams",
         [](TForm1& f) {
             P::FWeightGrams(f) = 8;
             f.Edit1->SetText(QStringLiteral("abc"));
         },
         weight, label18, Hint(8 / Grain, 6, "gr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case runs with CNV on only if "CNV" is in its name. The ini file is deleted first and
        // the form is started and closed for each case, so every case reads only its own setting.
        const bool cnv = QString::fromLatin1(c.name).contains(QStringLiteral("CNV"));
        QFile::remove(IniFilePath());
        SetCnv(cnv);
        StartForm();
        c.setup(Form());
        c.enter(Form());
        EXPECT_EQ(c.label(Form())->Hint(), c.hint);
        // Beyond its text, the hint must also be switched on for the label.
        EXPECT_TRUE(c.label(Form())->ShowHint());
        CloseForm();
    }
}

// With ',' as the user's separator, hints use it too: 304.8 m/s gives "1000,000 ft/s", and the
// grain hint is the '.' text with ',' swapped in.
TEST_F(Keyboard, HintsUseTheUsersDecimalSeparator) {
    StartForm();
    SetDecimalSeparatorForTesting(QLatin1Char(','));
    ShownSeries().Assign(std::vector<double>{304.8}, true, false);
    Form().Label16MouseEnter(Form().Label16);
    EXPECT_EQ(Form().Label16->Hint(), "1000,000 ft/s");
    Form().Edit1->SetText(QStringLiteral("8"));
    Form().Label18MouseEnter(Form().Label18);
    EXPECT_EQ(Form().Label18->Hint(), Hint(8 / Grain, 6, "gr").replace('.', ','));
}
