// The window manager's close at every moment of a start: the real program on
// Qt's X11 platform, with no window manager, no Bluetooth LE adapter (no
// system bus to ask) and no session bus, closed as the close button or
// Alt+F4 does, from the moment
// its window shows through the port's automatic opening (0.7 s) and the
// Bluetooth LE automatic connect (1.5 s) and after. Every such close ends the
// program, with status 0.
#include <cstdint>

#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

#include "ProgramHarness.h"
#include "X11Display.h"

class StartCloseEndToEnd : public ::testing::TestWithParam<TProgram> {};

TEST_P(StartCloseEndToEnd, ACloseAtAnyMomentOfTheStartEndsTheProgram) {
    TX11Display display;
    if (!display.Started()) GTEST_SKIP() << display.WhyNot();
    // Milliseconds after the window shows.
    for (const int afterMs : {0, 100, 300, 700, 1000, 1500, 2000, 2500}) {
        SCOPED_TRACE(afterMs);
        TProgramFolder folder;
        ASSERT_NO_FATAL_FAILURE(folder.Make(GetParam().Path, GetParam().Name));
        // The port it opens by itself is missing; it connects by itself to a
        // device it cannot find without an adapter.
        ASSERT_TRUE(WriteFile(folder.Ini(), "[Settings]\nOpenCom=1\nComPort=" +
                                                folder.Path(QStringLiteral("no-port")).toUtf8() +
                                                "\nCheckBoxBTAuto=1\n[BLE]\nLast=KVRN\n"));
        QProcessEnvironment environment = folder.Environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.Name());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + folder.Path(QStringLiteral("no-bus")));
        // Not left unset: a session bus started on demand would outlive the
        // test (tools/close-soak tries that start).
        environment.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + folder.Path(QStringLiteral("no-session-bus")));
        // The X keyboard library hands strndup a name without its final
        // zero, which AddressSanitizer's strict string checks read past: a
        // finding in a system library, not in the program.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty())
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               asan + QStringLiteral(":strict_string_checks=0"));
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ASSERT_NO_FATAL_FAILURE(folder.Start(process, environment));
        std::uint32_t window = 0;
        ASSERT_TRUE(WaitFor([&] {
            return (window = display.ClosableWindowOf(process.processId())) != 0 ||
                   process.waitForFinished(0);
        }));
        ASSERT_NE(window, 0u) << "no window of the program on " << display.Name().toStdString();
        ::usleep(useconds_t(afterMs) * 1000);
        ASSERT_TRUE(display.AskToClose(window));
        const bool ended = process.waitForFinished(DeadlineMs);
        EXPECT_TRUE(ended) << "the close was not answered";
        if (ended) {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0);
        }
        KillIfRunning(process);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, StartCloseEndToEnd, ::testing::ValuesIn(Programs),
                         ProgramTestName);
