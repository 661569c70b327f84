// The window as a shooter reads it, from grabs of the real form: every text
// against what lies behind it in each visual style, every control's edge
// and the focus that show, one row of the shot list per value, the newest
// shot in view after a resize, and the list's lines centred however they
// arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include "app/Style.h"
#include "support/ListRows.h"
#include "links/core/ReceivedLineQueue.h"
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

// Where the control lies in the form's grab.
QRect RectOf(TForm& form, TControl* control) {
    QWidget* widget = control->Widget();
    return QRect(widget->mapTo(form.Widget(), QPoint(0, 0)), widget->size());
}

// A scan from a point outside a control inward (DX, DY: one step).
struct Probe {
    int X, Y, DX, DY;
};

// The four scans that cross a control's sides at their middles, each from
// two pixels outside it.
std::vector<Probe> SideProbes(const QRect& r) {
    return {{r.left() - 2, r.center().y(), 1, 0},
            {r.right() + 2, r.center().y(), -1, 0},
            {r.center().x(), r.top() - 2, 0, 1},
            {r.center().x(), r.bottom() + 2, 0, -1}};
}

struct Edge {
    int Depth = -1;  // steps from the scan's start to the edge
    double Ratio = 1.0;
    QRgb Colour = 0;
    QRgb Around = 0;
};

// The edge along a scan: the first pixel that differs from where the scan
// starts, and of it and the pixel after it (a softened first pixel) the
// one that stands out more.
Edge FindEdge(const QImage& grab, const Probe& p, int limit) {
    Edge edge;
    edge.Around = grab.pixel(p.X, p.Y);
    for (int d = 1; d < limit; ++d) {
        const QRgb pixel = grab.pixel(p.X + d * p.DX, p.Y + d * p.DY);
        if (pixel == edge.Around) continue;
        edge.Depth = d;
        for (int k = d; k <= d + 1; ++k) {
            const QRgb candidate = grab.pixel(p.X + k * p.DX, p.Y + k * p.DY);
            const double ratio = Contrast(candidate, edge.Around);
            if (ratio > edge.Ratio) edge.Ratio = ratio, edge.Colour = candidate;
        }
        break;
    }
    return edge;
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

    static QImage Grab(TForm& form) {
        QCoreApplication::processEvents();
        return form.Widget()->grab().toImage();
    }

    // The list's last line lies whole inside the list's text area.
    bool LastLineInView() {
        QPlainTextEdit* list = ListWidget();
        QTextCursor end(list->document());
        end.movePosition(QTextCursor::End);
        const QRect line = list->cursorRect(end);
        return line.top() >= 0 && line.bottom() < list->viewport()->height();
    }

    // The boundary of the control against what lies around it, on each
    // side at its middle (a check box: the left and top of its square).
    void ExpectEdgeStandsOut(const QImage& grab, TForm& form, TControl* control) {
        const QRect r = RectOf(form, control);
        std::vector<Probe> probes;
        if (dynamic_cast<TCheckBox*>(control)) {
            // The square is the first thing from the left at half height.
            const Probe left{r.left() - 2, r.center().y(), 1, 0};
            const Edge e = FindEdge(grab, left, r.width());
            ASSERT_GE(e.Depth, 0) << "no square";
            probes.push_back(left);
            probes.push_back({r.left() - 2 + e.Depth + 4, r.top() - 2, 0, 1});
        } else {
            probes = SideProbes(r);
        }
        for (const Probe& probe : probes) {
            const Edge e = FindEdge(grab, probe, std::max(r.width(), r.height()));
            ASSERT_GE(e.Depth, 0) << "no edge from " << probe.X << "," << probe.Y;
            EXPECT_GE(e.Ratio, 3.0)
                << Hex(e.Colour).toStdString() << " on " << Hex(e.Around).toStdString() << " from "
                << probe.X << "," << probe.Y;
        }
    }

    // The focus: along the middle half of every side some pixel of the
    // outer band changes by 3:1 (a whole frame), and at each side's middle
    // the changed pixels stand 3:1 from the pixels outside and inside them.
    void ExpectFocusFrame(const QImage& before, const QImage& after, TForm& form,
                          TControl* control) {
        const QRect r = RectOf(form, control);
        constexpr int Band = 3;
        const auto changed = [&](int x, int y) {
            return Contrast(before.pixel(x, y), after.pixel(x, y)) >= 3.0;
        };
        int gaps = 0;
        for (int x = r.left() + r.width() / 4; x <= r.right() - r.width() / 4; ++x) {
            bool top = false;
            bool bottom = false;
            for (int d = 0; d < Band; ++d) {
                top = top || changed(x, r.top() + d);
                bottom = bottom || changed(x, r.bottom() - d);
            }
            gaps += !top + !bottom;
        }
        for (int y = r.top() + r.height() / 4; y <= r.bottom() - r.height() / 4; ++y) {
            bool left = false;
            bool right = false;
            for (int d = 0; d < Band; ++d) {
                left = left || changed(r.left() + d, y);
                right = right || changed(r.right() - d, y);
            }
            gaps += !left + !right;
        }
        EXPECT_EQ(gaps, 0) << "pixels of the frame that do not change by 3:1";
        std::vector<Probe> probes = SideProbes(r);
        // A drop-down list's arrow sits on a panel of its own inside the
        // frame: the frame stands out from it above and below it as well.
        if (dynamic_cast<TComboBox*>(control)) {
            probes.push_back({r.right() - 9, r.top() - 2, 0, 1});
            probes.push_back({r.right() - 9, r.bottom() + 2, 0, -1});
        }
        for (const Probe& p : probes) {
            // From 2 pixels outside the control inward to the first changed
            // pixel, then on to the first pixel past the changed run.
            int d = 0;
            while (d < 2 + Band && !changed(p.X + d * p.DX, p.Y + d * p.DY)) ++d;
            ASSERT_LT(d, 2 + Band) << "no focus at " << p.X << "," << p.Y;
            const QRgb frame = after.pixel(p.X + d * p.DX, p.Y + d * p.DY);
            const QRgb outside = after.pixel(p.X + (d - 1) * p.DX, p.Y + (d - 1) * p.DY);
            int e = d;
            while (e < d + Band && changed(p.X + e * p.DX, p.Y + e * p.DY)) ++e;
            const QRgb inside = after.pixel(p.X + e * p.DX, p.Y + e * p.DY);
            EXPECT_GE(Contrast(frame, outside), 3.0)
                << Hex(frame).toStdString() << " by " << Hex(outside).toStdString() << " outside";
            EXPECT_GE(Contrast(frame, inside), 3.0)
                << Hex(frame).toStdString() << " by " << Hex(inside).toStdString() << " inside";
        }
    }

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

// A word wider than the list breaks inside itself, as the class library's
// list breaks it: a long log line and a typed value wider than a row show
// every character, on more rows, while every value of up to eight
// characters keeps its one row at the design's size, in every style.
TEST_F(WindowLook, AWordWiderThanTheListShowsEveryCharacterOnMoreRows) {
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE(StyleNames()[style].toStdString());
        TForm1& form = StartInStyle(style);
        ASSERT_EQ(form.Memo1->Width(), 86);
        Receive({"812.5", "99999.99", "-1234.56"});
        // The unfinished line a closed port leaves, as the link lists it.
        LineQueue().Push(TReceivedLine(QStringLiteral("LOG: unfinished line: 82"), true));
        form.DrainReceivedLines();
        // A value the shooter typed into the list.
        form.Memo1->SetFocus();
        QTextCursor end(ListWidget()->document());
        end.movePosition(QTextCursor::End);
        ListWidget()->setTextCursor(end);
        ListWidget()->insertPlainText(QStringLiteral("\n123456789"));
        ASSERT_EQ(MemoLines().back(), "123456789");

        for (const char* value : {"812.5", "99999.99", "-1234.56"}) {
            SCOPED_TRACE(value);
            const TListRows rows = ListRowsOf(ListWidget(), QString::fromLatin1(value));
            EXPECT_EQ(rows.Count, 1);
            EXPECT_EQ(rows.Hidden, "");
        }
        for (const char* wide : {"LOG: unfinished line: 82", "123456789"}) {
            SCOPED_TRACE(wide);
            const TListRows rows = ListRowsOf(ListWidget(), QString::fromLatin1(wide));
            EXPECT_GT(rows.Count, 1);
            EXPECT_EQ(rows.Hidden, "");
        }
        CloseForm();
    }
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

// Every control a shooter can use, in every style: its boundary stands 3:1
// from the window around it, and when Tab brings the focus to it, a whole
// frame of its pixels changes by 3:1 and stands 3:1 from what lies on
// either side of it.
TEST_F(WindowLook, EveryControlShowsItsEdgeAndItsFocusInEveryStyle) {
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE(StyleNames()[style].toStdString());
        TForm1& form = StartInStyle(style);
        ASSERT_EQ(TStyleManager::ActiveStyleName(), StyleNames()[style]);
        form.CheckBox2->SetChecked(false);
        form.CheckBoxAuto50->SetChecked(false);
#if TARVEX_BLE
        form.CheckBox3->SetChecked(false);
#endif
        form.Widget()->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.Widget(); }));
        form.Memo1->SetFocus();
        ASSERT_TRUE(WaitFor([&] { return form.Memo1->Focused(); }));
        const QImage start = Grab(form);

        // The speed buttons take no focus: their edges only.
        for (TControl* button :
             std::vector<TControl*>{form.SpeedButton3, form.SpeedButton5, form.SpeedButton6,
                                    form.SpeedButton7, form.SpeedButton8, form.SpeedButton1,
                                    form.SpeedButton2, form.SppeButton3, form.SpeedButton4}) {
            SCOPED_TRACE(button->Name.toStdString());
            ExpectEdgeStandsOut(start, form, button);
        }

        // Tab's round from the list back to it: each control is measured
        // before Tab reaches it (its edge; the list when the focus has left
        // it) and as Tab reaches it (its focus).
        std::vector<TWinControl*> order{form.Button1,        form.ComboBox1,      form.ButtonClear,
                                        form.ButtonSave,     form.CheckBoxScroll, form.CheckBox1,
                                        form.Edit1,          form.Button2,        form.CheckBoxAuto,
                                        form.CheckBoxAuto50, form.CheckBox2};
#if TARVEX_BLE
        order.insert(order.end(),
                     {form.SCAN, form.CONNECT, form.Edit2, form.Memo2, form.CheckBox3});
#endif
        order.push_back(form.Memo1);
        QImage before = start;
        for (size_t i = 0; i < order.size(); ++i) {
            TWinControl* control = order[i];
            SCOPED_TRACE(control->Name.toStdString());
            if (control == form.Memo1) {
                before = Grab(form);
            } else {
                ExpectEdgeStandsOut(before, form, control);
            }
            PressTab(false);
            ASSERT_TRUE(control->Focused());
            const QImage after = Grab(form);
            ExpectFocusFrame(before, after, form, control);
            before = after;
        }
        CloseForm();
    }
}

// After the window's size changes, a list that showed its newest shot
// shows it still, in every style, at a large and at a small size.
TEST_F(WindowLook, TheNewestShotStaysInViewAfterAResize) {
    QStringList shots;
    for (int i = 0; i < 60; ++i) shots.append(QString::number(780 + i * 0.25));
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE(StyleNames()[style].toStdString());
        TForm1& form = StartInStyle(style);
        Feed(shots);
        QCoreApplication::processEvents();
        ASSERT_TRUE(LastLineInView()) << "before any resize";
        for (const QSize size : {QSize(1590, 990), QSize(500, 320), QSize(865, 554)}) {
            SCOPED_TRACE(
                QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            const QSize was(form.ClientWidth(), form.ClientHeight());
            form.SetClientWidth(size.width());
            form.SetClientHeight(size.height());
            // The smallest size is below the form's bounds; what counts is
            // that the layout has followed some change.
            ASSERT_TRUE(WaitFor([&] {
                QCoreApplication::processEvents();
                return QSize(form.ClientWidth(), form.ClientHeight()) != was &&
                       form.Memo1->Width() == int(std::lround(86.0 * form.ClientWidth() / 865));
            }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(LastLineInView());
        }
        // A list scrolled back by the shooter stays where it was.
        ListWidget()->verticalScrollBar()->setValue(0);
        form.SetClientHeight(400);
        ASSERT_TRUE(WaitFor([&] { return form.ClientHeight() == 400; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(ListWidget()->verticalScrollBar()->value(), 0);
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
