// SIGTERM and SIGINT closing the program in an orderly way: the platform
// call on its own, then the real built programs started, signalled and
// checked for their exit status and the settings their close handler wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "platform/core/IniFile.h"
#include "platform/ui/Signals.h"
#include "support/FormFixture.h"

namespace {

bool DefaultAction(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

}  // namespace

TEST(TerminationRequest, SignalRunsTheHandlerOnTheMainThreadOnce) {
    int calls = 0;
    bool onMainThread = false;
    OnTerminationRequest([&] {
        ++calls;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_FALSE(DefaultAction(SIGTERM));
    ASSERT_FALSE(DefaultAction(SIGINT));

    ASSERT_EQ(::raise(SIGINT), 0);
    // Nothing runs inside the signal: only the event loop calls the handler.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMainThread);
    // The signals stay caught: a second request is the program's to answer.
    EXPECT_FALSE(DefaultAction(SIGTERM));
    EXPECT_FALSE(DefaultAction(SIGINT));
    OnTerminationRequest(nullptr);
}

// A second request ends the process at once from the signal itself, also
// while its main thread is held (as by a close waiting for a stalled
// folder): the loss notice, then exit status 128 + the signal.
TEST(TerminationRequest, ASecondRequestEndsAtOnceAndSaysWhatItLoses) {
    struct Case {
        std::int64_t Unsaved;
        QByteArray Told;
    };
    // Nothing waiting: nothing to say.
    const Case cases[] = {{917, "AUTO SAVE: 917 shots could not be saved\n"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Unsaved);
        std::atomic<std::int64_t> unsaved{0};
        SetLossNotice(&unsaved, "AUTO SAVE: ", " shots could not be saved");
        OnTerminationRequest([] {});
        int errors[2];
        ASSERT_EQ(::pipe(errors), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The main thread never returns to its loop here.
            ::dup2(errors[1], STDERR_FILENO);
            unsaved = c.Unsaved;
            ::raise(SIGTERM);
            ::raise(SIGINT);
            ::_exit(0);
        }
        ::close(errors[1]);
        QByteArray told;
        char bytes[256];
        for (ssize_t got; (got = ::read(errors[0], bytes, sizeof bytes)) > 0;)
            told.append(bytes, got);
        ::close(errors[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
        EXPECT_EQ(told, c.Told);
        SetLossNotice(nullptr, nullptr, nullptr);
        OnTerminationRequest(nullptr);
    }
}

TEST(TerminationRequest, RealProgramClosesItsWindowAndExitsWithZero) {
    const QString built = QCoreApplication::applicationDirPath() + "/../";
    struct Case {
        const char* Program;
        int Signal;
    };
    const Case cases[] = {{"tarvex", SIGTERM}, {"tarvex", SIGINT}, {"tarvex-serial", SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Program) + (c.Signal == SIGTERM ? " SIGTERM" : " SIGINT"));
        ASSERT_TRUE(QFileInfo::exists(built + c.Program)) << "build the programs first";
        // A copy in its own folder: the settings file lies beside it.
        QTemporaryDir dir;
        const QString program = dir.filePath(QString::fromLatin1(c.Program));
        ASSERT_TRUE(QFile::copy(built + c.Program, program));
        const QString ini = program + ".ini";
        // A settings file without the keys that only the close handler writes.
        ASSERT_FALSE(WriteTextFile(ini, "[Settings]\nStyle=1\nMU=11\n").isEmpty());

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(30000));
        // Start-up repairs the file; the automatic-save section comes last.
        ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(ini).contains("[AUTOSAVE]"); }, 60));
        EXPECT_FALSE(ReadFileBytes(ini).contains("CheckBoxAuto50"));

        ASSERT_EQ(::kill(pid_t(process.processId()), c.Signal), 0);
        ASSERT_TRUE(process.waitForFinished(60000)) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);

        // The close handler ran: it wrote its keys and left the rest.
        const TIniFile settings(ini);
        EXPECT_EQ(settings.ReadString("Settings", "CheckBoxAuto50", "<none>"), "0");
        EXPECT_EQ(settings.ReadString("Settings", "CheckBoxScroll", "<none>"), "1");
        EXPECT_EQ(settings.ReadString("Settings", "MultiplierG", "<none>"), "0.06479891");
        EXPECT_EQ(settings.ReadString("Settings", "MU", "<none>"), "11");
        // Nothing appeared in the folder it was started from but its own files.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }
}
