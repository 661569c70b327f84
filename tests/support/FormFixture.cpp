/*
 * Sets up each test's surroundings and drives a real main form through them. SetUp points the
 * program's paths into a temporary folder, fixes the decimal separator and installs the recording
 * dialogs; TearDown closes any form still open and then undoes each of these. StartForm or
 * StartFormOffline must come before any helper that reaches Form(), since those helpers
 * dereference FForm. Received lines reach the form through its received-line queue, and settings
 * are read and written directly in the temporary folder's settings file.
 */
#include "support/FormFixture.h"

#include <cmath>

#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include "platform/chart/Chart.h"
#include "platform/core/FormatFloat.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StyleManager.h"
#include "series/core/NumberText.h"

// Checks done before the timeout, so a condition already true returns at once even with seconds 0.
// Otherwise each pass runs events for up to 20 ms and sleeps 1 ms.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > qint64(seconds) * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void FormFixture::SetUp() {
    ASSERT_TRUE(FDir.isValid());
    SetExecutablePathForTesting(FDir.filePath(QStringLiteral("tarvex")));
    SetDocumentsPathForTesting(FDir.filePath(QStringLiteral("Documents")));
    // A fixed '.' keeps number text the same in every test, whatever the machine's locale.
    SetDecimalSeparatorForTesting(QLatin1Char('.'));
    SetDialogs(&FDialogs);
}

void FormFixture::TearDown() {
    // A form the test left open is closed while the recording dialogs are still set, and the
    // events it leaves are run before the hooks are cleared.
    if (FForm) CloseForm();
    QCoreApplication::processEvents();
    SetDialogs(nullptr);
    SetDecimalSeparatorForTesting(QChar());
    SetExecutablePathForTesting(QString());
    SetDocumentsPathForTesting(QString());
    TStyleManager::TrySetStyle(QStringLiteral("Windows"), false);
}

QString FormFixture::IniFilePath() const {
    return FDir.filePath(QStringLiteral("tarvex.ini"));
}

void FormFixture::CreateAndShowForm() {
    // Form1 is set before DoCreate, so ShownSeries() and other users of the global already reach
    // this form while it is created.
    FForm = new TForm1(Application);
    Form1 = FForm;
    FForm->DoCreate();
    FForm->Show();
    QCoreApplication::processEvents();
}

TForm1& FormFixture::StartForm() {
    CreateAndShowForm();
    WaitForStartUpSweep();
    return *FForm;
}

void FormFixture::WaitForStartUpSweep() {
    // What the sweep found is told through the window's queue, before it is
    // done.
    ASSERT_TRUE(WaitFor(
        [this] {
            // A null sweep means none was started, which counts as ended.
            const auto& sweep = TForm1Probe::FLeftoverSweep(*FForm);
            return !sweep || sweep->Done();
        },
        30))
        << "the start-up sweep never ended";
    // One more pass delivers what the sweep queued.
    QCoreApplication::processEvents();
}

TForm1& FormFixture::StartFormOffline() {
    CreateAndShowForm();
    // The timers are stopped before the sweep wait runs events, so they never fire.
    KillTimer(FForm, TIMER_COM_AUTOOPEN);
    KillTimer(FForm, TIMER_BLE_AUTOCONNECT);
    WaitForStartUpSweep();
    return *FForm;
}

void FormFixture::Feed(const QStringList& lines) {
    for (const QString& line : lines) {
        LineQueue().Push(TReceivedLine(line));
        // Each line is drained before the next is pushed, so lines are handled one at a time.
        Form().FinishReceivedLines();
    }
}

void FormFixture::ResizeClient(int width, int height) {
    TForm1& form = Form();
    form.SetClientWidth(width);
    form.SetClientHeight(height);
    ASSERT_TRUE(WaitFor([&] {
        return form.ClientWidth() == width && form.ClientHeight() == height &&
               form.Chart1->Width() == int(std::lround(746.0 * width / 865));
    }));
}

void FormFixture::SetListQuietly(const QStringList& lines) {
    TForm1Probe::FMemoUpdating(Form()) = true;
    Form().Memo1->Lines()->Assign(lines);
    TForm1Probe::FMemoUpdating(Form()) = false;
}

void FormFixture::EmptyListQuietly() {
    TForm1Probe::FMemoUpdating(Form()) = true;
    Form().Memo1->Lines()->Clear();
    TForm1Probe::FMemoUpdating(Form()) = false;
}

void FormFixture::QueueReceived(const QStringList& lines) {
    // The lines are only pushed; nothing drains them here.
    for (const QString& line : lines) LineQueue().Push(line);
}

bool FormFixture::ReceivedQueueEmpty() {
    return LineQueue().Empty();
}

void FormFixture::Receive(const QStringList& lines) {
    QueueReceived(lines);
    Form().DrainReceivedLines();
}

QString FormFixture::IniValue(const char* section, const char* key) const {
    return TIniFile(IniFilePath())
        .ReadString(QString::fromLatin1(section), QString::fromLatin1(key),
                    QStringLiteral("<none>"));
}

void FormFixture::WriteIniValue(const char* section, const char* key, const QString& value) const {
    TIniFile(IniFilePath())
        .WriteString(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

void FormFixture::WriteFilter(const QString& filter, const QString& shots,
                              const QString& velocity) const {
    WriteIniValue("FILTER", "Filter", filter);
    WriteIniValue("FILTER", "Shots", shots);
    WriteIniValue("FILTER", "Velocity", velocity);
}

void FormFixture::ExpectTabOrderFromShotList(const std::vector<TWinControl*>& expected) {
    std::vector<QWidget*> reached;
    QWidget* widget = Form().Memo1->Widget();
    while (reached.size() < expected.size()) {
        widget = widget->nextInFocusChain();
        // Only widgets that take Tab count, and only when their parent takes no focus; the inner
        // parts of compound controls are skipped this way.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->parentWidget()->focusPolicy())
            reached.push_back(widget);
    }
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reached[i], expected[i]->Widget()) << expected[i]->Name.toStdString();
}

void FormFixture::CloseForm(const std::function<void(TForm1&)>& closed) {
    TCloseAction action = caFree;
    try {
        // FormClose is called with caFree. Its exceptions are dropped so that the form is still
        // freed and the globals cleared.
        FForm->FormClose(FForm, action);
    } catch (...) {
    }
    // closed runs before the delete, while the form can still be inspected.
    if (closed) closed(*FForm);
    delete FForm;
    FForm = nullptr;
    Form1 = nullptr;
    // The hook points into the freed form.
    Application->OnMessage = nullptr;
}
