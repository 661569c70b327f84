// Forms, the application object, the screen, the real dialogs and the
// visual styles.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/StyleManager.h"
#include "support/FormFixture.h"
#include "support/RecordingDialogs.h"
#include "support/RestoresApplication.h"

namespace {

// Exact colour matches only; anti-aliased or blended pixels are not counted.
int CountPixels(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == color;
    return n;
}

TEST(Form, GrabDrawsTheControls) {
    TForm form(nullptr);
    form.SetClientWidth(300);
    form.SetClientHeight(200);
    auto* lamp = new TShape(&form);
    lamp->SetParent(&form);
    // A 6 × 25 shape whose one-pixel outline leaves a 4 × 23 red interior, the 92 pixels counted
    // below.
    lamp->SetBounds(10, 10, 6, 25);
    lamp->SetBrushColor(RGB(255, 0, 0));
    auto* big = new TLabel(&form);
    big->SetParent(&form);
    big->SetBounds(100, 20, 150, 80);
    // Opaque, so the label paints its black background box.
    big->SetTransparent(false);
    big->SetColor(clBlack);
    big->Font()->SetColor(clAqua);
    big->Font()->SetHeight(-40);
    big->SetCaption("350.2");

    // Grab must draw the controls both before the form was ever shown and after.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        if (shown) {
            form.Show();
            ASSERT_TRUE(WaitFor([&] { return form.Showing(); }));
        }
        const QImage image = form.Grab();
        ASSERT_EQ(image.size(), QSize(300, 200));
        // The lamp inside its black outline, the label's black box with text.
        EXPECT_EQ(CountPixels(image, QColor(255, 0, 0)), 4 * 23);
        // The shape's top-left corner is on its outline.
        EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 0, 0));
        EXPECT_EQ(image.pixelColor(101, 21), QColor(0, 0, 0));
        // More than 50 aqua pixels in the label's area show that the caption text was drawn.
        EXPECT_GT(CountPixels(image.copy(100, 20, 150, 80), QColor(0, 255, 255)), 50);
    }
}

// A fixed text colour that would not read on what lies behind it is drawn
// in its own hue, lighter on a dark ground and darker on a light one, just
// readable for its size; one that reads stays as it is.
TEST(Form, TextThatWouldNotReadIsDrawnReadableInItsOwnHue) {
    struct Case {
        const char* name;
        TColor text;
        TColor ground;
        int height;
        double wanted;  // 0: the colour stays
    };
    const Case cases[] = {
        {"blue on black, large", clBlue, clBlack, -40, 3.0},
        {"navy on black, small", clNavy, clBlack, -15, 4.5},
        {"silver on white, small", clSilver, clWhite, -15, 4.5},
        {"aqua on black", clAqua, clBlack, -15, 0},
        {"maroon on white", clMaroon, clWhite, -15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form(nullptr);
        form.SetClientWidth(200);
        form.SetClientHeight(100);
        auto* label = new TLabel(&form);
        label->SetParent(&form);
        label->SetBounds(10, 10, 180, 80);
        label->SetTransparent(false);
        label->SetColor(c.ground);
        label->Font()->SetHeight(c.height);
        label->Font()->SetColor(c.text);
        label->SetCaption("8");
        // Reads the colour the label set in its palette for text, not pixels from a rendering.
        const QColor drawn = label->Widget()->palette().color(QPalette::WindowText);
        const QColor text = ColorToQColor(c.text);
        const QColor ground = ColorToQColor(c.ground);
        if (c.wanted == 0) {
            EXPECT_EQ(drawn, text);
            continue;
        }
        EXPECT_GE(ContrastRatio(drawn, ground), c.wanted);
        // The upper bound checks that the colour moved only as far as needed to reach the
        // threshold.
        EXPECT_LT(ContrastRatio(drawn, ground), c.wanted + 0.5);  // no more than it needs
        // The same hue.
        EXPECT_EQ(drawn.hue() == -1, text.hue() == -1);
        if (text.hue() != -1) {
            EXPECT_NEAR(drawn.hue(), text.hue(), 2);
        }
    }
}

TEST(Form, CloseAsksOnCloseFirst) {
    struct Case {
        const char* Name;
        TCloseAction Action;
        bool StaysOpen;
    };
    const Case cases[] = {{"Hide", caHide, false}, {"None", caNone, true}, {"Free", caFree, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bool freed = false;
        // The destructor sets the flag, so freeing can be seen after the form is gone.
        struct Watched : TForm {
            explicit Watched(bool& flag) : TForm(nullptr), Freed(flag) {}
            ~Watched() override { Freed = true; }
            bool& Freed;
        };
        auto* form = new Watched(freed);
        int closes = 0;
        // The default action offered to OnClose is caHide; the handler replaces it with the case's
        // action.
        form->OnClose = [&](TObject*, TCloseAction& action) {
            EXPECT_EQ(action, caHide);
            action = c.Action;
            ++closes;
        };
        form->Show();
        form->Close();
        EXPECT_EQ(closes, 1);
        if (c.Action == caFree) {
            // Freeing may happen after Close returns, so the test waits. The form must not be
            // deleted here.
            ASSERT_TRUE(WaitFor([&] { return freed; }));
            continue;
        }
        EXPECT_EQ(form->Showing(), c.StaysOpen);
        form->Show();
        // Closing through the widget goes through OnClose too and keeps the same action.
        form->Widget()->close();  // the window's close button
        EXPECT_EQ(closes, 2);
        EXPECT_EQ(form->Showing(), c.StaysOpen);
        delete form;
    }
}

TEST(Form, OnCloseExceptionKeepsTheWindowOpen) {
    RecordingDialogs dialogs;
    TForm form(nullptr);
    form.OnClose = [](TObject*, TCloseAction&) { throw Exception("Unable to write to x.ini"); };
    form.Show();
    // Close passes the exception to its caller, and the window stays open.
    EXPECT_THROW(form.Close(), Exception);
    EXPECT_TRUE(form.Showing());
    form.Widget()->close();
    EXPECT_TRUE(form.Showing());
    // Only the widget close is reported as an error dialog; the exception from Close went to this
    // test instead.
    EXPECT_EQ(dialogs.Errors, QStringList{"Unable to write to x.ini"});
    // Removes the throwing handler before the form is destroyed at the end of the scope.
    form.OnClose = nullptr;
}

TEST(Form, WindowProperties) {
    TForm form(nullptr);
    QWidget* widget = form.Widget();
    form.SetCaption("CHRONO");
    EXPECT_EQ(widget->windowTitle(), "CHRONO");
    EXPECT_EQ(form.Caption(), "CHRONO");

    form.SetClientWidth(865);
    form.SetClientHeight(554);
    EXPECT_EQ(form.ClientWidth(), 865);
    EXPECT_EQ(widget->size(), QSize(865, 554));
    form.SetBounds(20, 30, 900, 600);
    // BoundsRect holds right and bottom as left + width and top + height: 20 + 900 = 920 and 30 +
    // 600 = 630.
    EXPECT_EQ(form.BoundsRect(), (TRect{20, 30, 920, 630}));

    form.Constraints.MinWidth = 800;
    form.Constraints.MinHeight = 296;
    form.ApplyConstraints();
    EXPECT_EQ(widget->minimumSize(), QSize(800, 296));

    // The value is stored while blending is off and applied only once blending is on, giving
    // 1/255.
    form.SetAlphaBlendValue(1);
    EXPECT_DOUBLE_EQ(widget->windowOpacity(), 1.0);  // blending off
    form.SetAlphaBlend(true);
    EXPECT_NEAR(widget->windowOpacity(), 1 / 255.0, 0.01);
    form.SetAlphaBlendValue(80);
    EXPECT_NEAR(widget->windowOpacity(), 80 / 255.0, 0.01);
    form.SetAlphaBlend(false);
    EXPECT_DOUBLE_EQ(widget->windowOpacity(), 1.0);

    // With these three flags, the window keeps its minimise and close buttons but loses maximise.
    form.BorderIcons = {true, true, false};
    form.ApplyBorderIcons();
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(widget->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST(Form, ResizeAlignsChildrenThenRunsOnResize) {
    TForm form(nullptr);
    form.SetClientWidth(400);
    form.SetClientHeight(300);
    auto* status = new TLabel(&form);
    // AutoSize is off, so the 25 px height set next is kept.
    status->AutoSize = false;
    status->SetParent(&form);
    status->SetHeight(25);
    status->SetAlign(alBottom);
    std::vector<int> seenWidths;
    form.OnResize = [&](TObject*) { seenWidths.push_back(status->Width()); };
    form.Show();
    ASSERT_TRUE(WaitFor([&] { return form.Showing(); }));
    // Drops the resize callbacks that came from first showing the form.
    seenWidths.clear();

    form.SetClientWidth(600);
    ASSERT_TRUE(WaitFor([&] { return !seenWidths.empty(); }));
    // OnResize runs after alignment, so it sees the bottom-aligned label already 600 wide at top
    // 300 − 25 = 275.
    EXPECT_EQ(seenWidths.back(), 600);
    EXPECT_EQ(status->Top(), 275);
}

TEST(Form, SystemCommandsMaximiseAndRestore) {
    TForm form(nullptr);
    form.SetClientWidth(400);
    form.SetClientHeight(300);
    form.Show();
    ASSERT_TRUE(WaitFor([&] { return form.Showing(); }));
    SendMessage(&form, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(WaitFor([&] { return form.Maximized(); }));
    SendMessage(&form, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitFor([&] { return !form.Maximized(); }));
    SendMessage(&form, WM_SYSCOMMAND, 0xF020, 0);  // minimise: not handled by default
    EXPECT_FALSE(form.Widget()->isMinimized());
}

TEST(Application, CreateFormRunsOnCreateAndShowsTheMainForm) {
    // Restores the global application state when the test ends.
    RestoresApplication restore;
    RecordingDialogs dialogs;
    struct MainForm : TForm {
        explicit MainForm(TComponent* owner) : TForm(owner) {
            OnCreate = [this](TObject*) {
                Steps.push_back("create");
                // Both created forms throw from OnCreate; each error is reported once, and
                // creation carries on.
                throw Exception("Unable to write to Tarvex.ini");
            };
        }
        std::vector<QString> Steps;
    };
    {
        TApplication app;
        EXPECT_EQ(Application, &app);
        MainForm* form1 = nullptr;
        // The first form created becomes the main form; the second does not.
        app.CreateForm(form1);
        MainForm* second = nullptr;
        app.CreateForm(second);
        EXPECT_EQ(app.MainForm(), form1);
        EXPECT_EQ(form1->Steps, std::vector<QString>{"create"});
        EXPECT_TRUE(form1->Showing());  // the exception ended only OnCreate
        EXPECT_EQ(dialogs.Errors,
                  (QStringList{"Unable to write to Tarvex.ini", "Unable to write to Tarvex.ini"}));

        // Closing the main form ends Run.
        QTimer::singleShot(0, [form1] { form1->Close(); });
        app.Run();
        EXPECT_FALSE(form1->Showing());
        // Once the main form has closed, Run returns at once.
        app.Run();  // after the main form has closed: returns at once
    }
    // Destroying the application clears the global Application pointer.
    EXPECT_EQ(Application, nullptr);
}

TEST(Application, HandleExceptionShowsTheMessageOfAnyStandardException) {
    RestoresApplication restore;
    RecordingDialogs dialogs;
    TApplication app;
    struct Case {
        std::function<void()> Throw;
        QString Shown;
    };
    const Case cases[] = {
        {[] { throw ESysError("CreateFile", 16, "/dev/ttyUSB0"); },
         "CreateFile error: 16 (Device or resource busy: /dev/ttyUSB0)"},
        {[] { throw Exception("plain"); }, "plain"},
        {[] { throw std::runtime_error("foreign"); }, "foreign"},
        {[] { throw std::bad_alloc(); }, QString::fromUtf8(std::bad_alloc().what())},
        {[] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        try {
            c.Throw();
        } catch (...) {
            app.HandleException();
        }
    }
    EXPECT_EQ(dialogs.Errors,
              (QStringList{"CreateFile error: 16 (Device or resource busy: /dev/ttyUSB0)", "plain",
                           "foreign", QString::fromUtf8(std::bad_alloc().what()), ""}));
    // Called outside a catch block, there is no exception to report, so nothing is added.
    app.HandleException();  // nothing in flight: nothing shown
    EXPECT_EQ(dialogs.Errors.size(), 5);
}

TEST(Application, FreesItsFormsAndDropsTheirPendingWork) {
    RestoresApplication restore;
    RecordingDialogs dialogs;
    auto app = std::make_unique<TApplication>();
    auto* form = new TForm(app.get());
    auto* timer = new TTimer(form);
    timer->SetInterval(10);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    // A form timer and a posted message are left pending on the form before its owner is
    // destroyed.
    SetTimer(form, 777, 10);
    PostMessage(form, WM_APP + 101, 0, 0);
    // Destroying the application frees the form it owns, together with its timer and pending work.
    app.reset();
    EXPECT_EQ(Application, nullptr);
    // A separate form's 15 ms timer ticking three times shows the event loop ran long enough for
    // the 10 ms timer to have fired, had it survived.
    TForm witness(nullptr);
    int witnessTicks = 0;
    auto* clock = new TTimer(&witness);
    clock->SetInterval(15);
    clock->OnTimer = [&](TObject*) { ++witnessTicks; };
    ASSERT_TRUE(WaitFor([&] { return witnessTicks >= 3; }));
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(dialogs.Errors.isEmpty());
}

TEST(Timer, DisableThenEnableRestartsTheInterval) {
    TForm form(nullptr);
    auto* timer = new TTimer(&form);
    // A new timer starts enabled, so it is disabled before the handler and interval are set.
    EXPECT_TRUE(timer->Enabled());
    int ticks = 0;
    timer->SetEnabled(false);
    timer->SetInterval(30);
    timer->OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, timer);
        // Disabling itself on the second tick keeps the count at exactly 2.
        if (++ticks == 2) timer->SetEnabled(false);
    };
    timer->SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return ticks == 2; }));
    RecordingDialogs dialogs;
    timer->OnTimer = [](TObject*) { throw Exception("tick failed"); };
    timer->SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return !dialogs.Errors.isEmpty(); }));
    // Stopped before checking, so the throwing handler adds no more errors.
    timer->SetEnabled(false);
    EXPECT_EQ(dialogs.Errors.first(), "tick failed");
}

// A watchdog or a keep-alive that fires early cuts a link short or writes
// too often: a tick comes after the whole interval from the timer's start,
// however loaded the machine (load only makes it later). Each timer is
// started again at every tick, a few times over.
TEST(Timer, NeverTicksBeforeItsInterval) {
    TForm form(nullptr);
    struct TMeasured {
        TTimer* Timer = nullptr;
        std::chrono::steady_clock::time_point Started;
        std::vector<std::chrono::nanoseconds> Ticks;
    };
    std::vector<TMeasured> measured(4);
    // Different intervals make the four timers tick interleaved rather than together.
    const unsigned intervals[] = {150, 210, 330, 470};
    for (std::size_t k = 0; k < measured.size(); ++k) {
        TMeasured& m = measured[k];
        m.Timer = new TTimer(&form);
        m.Timer->SetEnabled(false);
        m.Timer->SetInterval(intervals[k]);
        // Each tick records the time since the timer's start, then restarts the timer with a fresh
        // start time, until three ticks are recorded.
        m.Timer->OnTimer = [&m](TObject*) {
            m.Ticks.push_back(std::chrono::steady_clock::now() - m.Started);
            m.Timer->SetEnabled(false);
            if (m.Ticks.size() >= 3) return;
            m.Started = std::chrono::steady_clock::now();
            m.Timer->SetEnabled(true);
        };
        m.Started = std::chrono::steady_clock::now();
        m.Timer->SetEnabled(true);
    }
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(measured.begin(), measured.end(),
                           [](const TMeasured& m) { return m.Ticks.size() >= 3; });
    }));
    for (const TMeasured& m : measured)
        for (const std::chrono::nanoseconds tick : m.Ticks)
            EXPECT_GE(tick, std::chrono::milliseconds(m.Timer->Interval()))
                << m.Timer->Interval() << " ms";
}

TEST(Screen, WorkAreaAndCursor) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const TRect work = Screen()->WorkAreaRect();
    // Only the sizes are compared, not the position.
    EXPECT_EQ(work.Width(), area.width());
    EXPECT_EQ(work.Height(), area.height());

    Screen()->SetCursor(crHourGlass);
    // Setting the same cursor twice must not stack override cursors: one crDefault removes it.
    Screen()->SetCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen()->SetCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The real dialogs, answered by a timer that finds them on screen.
TEST(RealDialogs, FileDialogFiltersAndAnswer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList filters;
    // Fires once the save dialog's modal loop is running, and answers that dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        dialog->selectFile(dir.filePath("Chrono_001.txt"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    TFileDialogRequest request;
    // Pairs of name|pattern; the dialog shows them as the two filters checked below.
    request.Filter = "TXT (*.txt)|*.txt|All (*.*)|*.*";
    request.DefaultExt = "txt";
    request.InitialDir = dir.path();
    request.FileName = "Chrono_001.txt";
    ASSERT_TRUE(Dialogs().ExecuteSave(request));
    EXPECT_EQ(filters, (QStringList{"TXT (*.txt)", "All (*)"}));
    // The chosen file is written back to the request with its full path.
    EXPECT_EQ(request.FileName, dir.filePath("Chrono_001.txt"));

    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    TFileDialogRequest open;
    open.Filter = "CSV files|*.csv;*.tsv";
    // A rejected dialog makes ExecuteOpen return false.
    EXPECT_FALSE(Dialogs().ExecuteOpen(open));
}

TEST(RealDialogs, MessageBoxShowsTheText) {
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    // Blocks in the message box's modal loop until the timer accepts it.
    ShowMessage("The filter rejected all data. Check the INI [FILTER].");
    EXPECT_EQ(shown, "The filter rejected all data. Check the INI [FILTER].");
}

TEST(Styles, RegisteredStylesApplyAndUnknownOnesFail) {
    RecordingDialogs dialogs;
    // Leaves only the default "Windows" style registered and active.
    TStyleManager::ResetForTesting();
    EXPECT_EQ(TStyleManager::ActiveStyleName(), "Windows");

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 44, 52));
    TStyleManager::RegisterStyle("Charcoal Dark Slate", dark, "QLabel { font-weight: bold; }");
    // Style names are listed in the order they were registered.
    EXPECT_EQ(TStyleManager::StyleNames(), (QStringList{"Windows", "Charcoal Dark Slate"}));

    EXPECT_TRUE(TStyleManager::TrySetStyle("Charcoal Dark Slate"));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), "Charcoal Dark Slate");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(40, 44, 52));
    EXPECT_EQ(qApp->styleSheet(), "QLabel { font-weight: bold; }");
    // clBtnFace follows the active style's window colour.
    EXPECT_EQ(ColorToQColor(clBtnFace), QColor(40, 44, 52));

    EXPECT_FALSE(TStyleManager::TrySetStyle("Glow"));
    // The false argument suppresses the error dialog, so only "Glow" is reported.
    EXPECT_FALSE(TStyleManager::TrySetStyle("Tablet Dark", false));
    EXPECT_EQ(dialogs.Errors, QStringList{"Style 'Glow' not found"});
    // A failed switch leaves the active style unchanged.
    EXPECT_EQ(TStyleManager::ActiveStyleName(), "Charcoal Dark Slate");

    EXPECT_TRUE(TStyleManager::TrySetStyle("Windows"));
    // The plain look has frames of its own, not the other style's sheet.
    EXPECT_NE(qApp->styleSheet(), "QLabel { font-weight: bold; }");
    // Switching back to "Windows" restores the platform style's standard palette.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              QApplication::style()->standardPalette().color(QPalette::Window));
    // Resets again so later tests start from the default style.
    TStyleManager::ResetForTesting();
}

}  // namespace
