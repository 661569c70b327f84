// The window as a shooter reads it, from grabs of the real form: every text
// against what lies behind it in each visual style, the focus that shows,
// one row of the shot list per value, and the list's lines centred however
// they arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include "app/Style.h"
#include "platform/core/IniFile.h"
#include "platform/ui/StyleManager.h"
#include "support/FormFixture.h"

namespace {

using P = TForm1Probe;

// WCAG's contrast ratio, measured here on its own so that the test does not
// lean on the code it checks.
double Luminance(QRgb rgb) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Reading {
    double Ratio = 1.0;
    QRgb Text = 0;
    QRgb Background = 0;
};

// The background is the colour most of the area has; the text is the pixel
// that stands out from it most (a fully covered pixel of a glyph).
Reading Read(const QImage& area) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) ++counts[area.pixel(x, y) | 0xFF000000u];
    Reading reading;
    int most = 0;
    for (const auto& [rgb, count] : counts)
        if (count > most) most = count, reading.Background = rgb;
    for (const auto& [rgb, count] : counts) {
        const double ratio = Contrast(rgb, reading.Background);
        if (ratio > reading.Ratio) reading = {ratio, rgb, reading.Background};
    }
    return reading;
}

// Tab or Shift+Tab where the focus is, as the keyboard sends them.
void PressTab(bool back) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    const int key = back ? Qt::Key_Backtab : Qt::Key_Tab;
    const Qt::KeyboardModifiers modifiers = back ? Qt::ShiftModifier : Qt::NoModifier;
    const QString text = back ? QString() : QStringLiteral("\t");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(QApplication::focusWidget(), &release);
    QCoreApplication::processEvents();
}

QString Hex(QRgb rgb) {
    return QColor(rgb).name();
}

// The part of the form's grab that the control covers, less `inset` pixels
// on every side (frames) and `right` more on the right (a scroll bar or a
// drop-down arrow).
QImage Area(const QImage& grab, TForm& form, TControl* control, int inset, int right = 0) {
    QWidget* widget = control->Widget();
    const QPoint at = widget->mapTo(form.Widget(), QPoint(0, 0));
    return grab.copy(at.x() + inset, at.y() + inset, widget->width() - 2 * inset - right,
                     widget->height() - 2 * inset);
}

}  // namespace

class WindowLook : public FormFixture {
protected:
    // The form in the style of the index, as a shooter starts it with that
    // style saved.
    TForm1& StartInStyle(int index) {
        WriteIniValue("Settings", "Style", QString::number(index));
        ApplySavedStyle();
        return StartFormOffline();
    }

    QPlainTextEdit* ListWidget() { return static_cast<QPlainTextEdit*>(Form().Memo1->Widget()); }

    // Every line of the list is laid out centred in the list's width, and
    // every value takes one row.
    void ExpectListCentred(const char* after) {
        SCOPED_TRACE(after);
        QCoreApplication::processEvents();
        QPlainTextEdit* list = ListWidget();
        const int width = Form().Memo1->LineWidth();
        ASSERT_GT(list->document()->blockCount(), 1);
        for (QTextBlock block = list->document()->begin(); block.isValid(); block = block.next()) {
            SCOPED_TRACE(block.text().toStdString());
            if (block.text().isEmpty()) continue;
            QTextLayout* layout = block.layout();
            ASSERT_TRUE(layout && layout->lineCount() > 0);
            const QTextLine line = layout->lineAt(0);
            // A line as wide as the list, not one without bounds (which Qt
            // draws from the left).
            EXPECT_LE(line.width(), width + 1);
            const double left = (line.width() - line.naturalTextWidth()) / 2;
            EXPECT_NEAR(line.cursorToX(0) - line.x(), left, 1.0);
        }
    }
};

TEST_F(WindowLook, EveryValueOfUpToEightCharactersTakesOneRow) {
    StartFormOffline();
    Form().Memo1->SetFocus();
    const QStringList widest{"99999.99", "12345.68", "12345678", "88888888",
                             "-9999.99", "-1234567", "100000.5", "0.01"};
    Feed(widest);
    QCoreApplication::processEvents();
    ASSERT_EQ(MemoLines(), widest);
    QPlainTextEdit* list = ListWidget();
    for (QTextBlock block = list->document()->begin(); block.isValid(); block = block.next()) {
        SCOPED_TRACE(block.text().toStdString());
        EXPECT_EQ(block.layout()->lineCount(), 1);
    }
    // The list keeps the design's font for it.
    EXPECT_EQ(Form().Memo1->Font()->Height(), -15);
}

TEST_F(WindowLook, EveryTextReadsInEveryStyle) {
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE(StyleNames()[style].toStdString());
        TForm1& form = StartInStyle(style);
        ASSERT_EQ(TStyleManager::ActiveStyleName(), StyleNames()[style]);
        form.ComboBox1->Items()->Add(QStringLiteral("ttyUSB0"));
        form.ComboBox1->SetItemIndex(0);
        Feed({"812.5", "806.05"});
        form.Label20->SetCaption(QStringLiteral("Format: CSV"));
        form.Label2->Update();
        QCoreApplication::processEvents();
        const QImage grab = form.Widget()->grab().toImage();

        struct Text {
            TControl* control;
            int inset;
            int right;
        };
        std::vector<Text> texts {
            {form.Label1, 0, 0}, {form.ComboBox1, 3, 18}, {form.Button1, 3, 0},
                {form.ButtonSave, 3, 0}, {form.Button2, 3, 0}, {form.ButtonClear, 3, 0},
                {form.Memo1, 3, 16}, {form.CheckBox1, 0, 0}, {form.CheckBoxAuto50, 0, 0},
                {form.Label2, 0, 0}, {form.Label15, 0, 0}, {form.Label16, 0, 0},
                {form.Label17, 0, 0}, {form.Label18, 0, 0}, {form.Label9, 0, 0},
                {form.Label3, 0, 0}, {form.Label21, 0, 0}, {form.Edit1, 3, 0}, {form.Label20, 0, 0},
                {form.SpeedButton3, 2, 0}, {form.SpeedButton5, 2, 0}, {form.SpeedButton6, 2, 0},
                {form.SpeedButton7, 2, 0}, {form.SpeedButton8, 2, 0}, {form.SpeedButton1, 2, 0},
                {form.SpeedButton2, 2, 0}, {form.SppeButton3, 2, 0}, {form.SpeedButton4, 2, 0},
#if TARVEX_BLE
                {form.Edit2, 3, 0}, {form.CONNECT, 3, 0}, {form.Memo2, 3, 16}, {form.SCAN, 3, 0},
#endif
        };
        for (const Text& t : texts) {
            SCOPED_TRACE(t.control->Name.toStdString());
            const Reading r = Read(Area(grab, form, t.control, t.inset, t.right));
            EXPECT_GE(r.Ratio, 3.0)
                << Hex(r.Text).toStdString() << " on " << Hex(r.Background).toStdString();
        }

        // The big readouts keep their design colours where these read: the
        // energy in teal on the light styles, the velocity blue on black.
        const Reading velocity = Read(Area(grab, form, form.Label2, 0));
        EXPECT_EQ(velocity.Background, qRgb(0, 0, 0));
        EXPECT_GT(qBlue(velocity.Text), 2 * std::max(qRed(velocity.Text), qGreen(velocity.Text)));
        if (style >= 3) {
            EXPECT_EQ(Read(Area(grab, form, form.Label15, 0)).Text, qRgb(0, 128, 128));
        }
        CloseForm();
    }
}

TEST_F(WindowLook, TheFocusShowsInEveryStyle) {
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE(StyleNames()[style].toStdString());
        TForm1& form = StartInStyle(style);
        form.Widget()->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.Widget(); }));
        form.Memo1->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return form.Memo1->Focused(); }));
        // The first controls after the list in the Tab order, as they look
        // before the focus comes to them.
        const std::vector<TWinControl*> controls{form.Button1, form.ComboBox1, form.ButtonClear,
                                                 form.ButtonSave, form.CheckBoxScroll};
        std::vector<QImage> before;
        for (TWinControl* control : controls) before.push_back(control->Widget()->grab().toImage());
        for (size_t i = 0; i < controls.size(); ++i) {
            SCOPED_TRACE(controls[i]->Name.toStdString());
            PressTab(false);
            ASSERT_TRUE(controls[i]->Focused());
            const QImage after = controls[i]->Widget()->grab().toImage();
            // Some pixel changes by 3:1 or more, as a focus frame must.
            double most = 1.0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    most = std::max(most, Contrast(before[i].pixel(x, y), after.pixel(x, y)));
            EXPECT_GE(most, 3.0);
        }
        CloseForm();
    }
}

TEST_F(WindowLook, ListLinesStayCentredHoweverTheyArrive) {
    WriteIniValue("Settings", "CNV", QStringLiteral("1"));
    WriteIniValue("Settings", "TXT", QStringLiteral("1"));
    StartFormOffline();
    // At start the list has the focus, as it has for a new user.
    Form().Memo1->SetFocus();

    Receive({"812.5", "99999.99", "806.05", "812.55"});
    ExpectListCentred("live shots");

    // A log line of the program goes through the same queue.
    Receive({"unfinished line: 8", "815.5"});
    ExpectListCentred("a log line");

    Form().SpeedButton7->Click();  // dV
    ASSERT_TRUE(WaitFor([this] { return !P::FCommandBusy(Form()); }));
    ASSERT_TRUE(P::FMemoLocked(Form()));
    ExpectListCentred("dV");
    Form().SpeedButton3->Click();  // REFRESH
    ASSERT_TRUE(WaitFor([this] { return !P::FCommandBusy(Form()); }));
    ASSERT_FALSE(P::FMemoLocked(Form()));
    ExpectListCentred("REFRESH");

    // In CNV mode a change of units rewrites the list from the cache.
    Form().CheckBox1->SetChecked(false);
    ExpectListCentred("the rebuild in other units");
    Form().CheckBox1->SetChecked(true);

    const QString file = FDir.filePath(QStringLiteral("series.txt"));
    WriteTextFile(file, "801.5\r\n99999.99\r\n-12.5\r\n");
    FDialogs.QueueFile(file);
    Form().Button2->Click();
    // LOAD adds the file's values after the list's.
    ASSERT_EQ(MemoLines().mid(MemoLines().size() - 3), QStringList({"801.5", "99999.99", "-12.5"}));
    ExpectListCentred("LOAD");

    Form().ButtonClear->Click();
    Receive({"823.25", "819"});
    ASSERT_EQ(MemoLines(), QStringList({"823.25", "819"}));
    ExpectListCentred("live shots after CLEAR");
}
