#include "storage/core/LeftoverSweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/core/Files.h"

namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may take seconds where an idle one takes
// milliseconds. No test waits this long when it passes.
constexpr auto Deadline = 30s;

// The owner's thread: steps posted from the sweep's thread wait here until
// the test runs them.
class TPostedSteps {
public:
    TLeftoverSweep::TPost Post() {
        return [this](std::function<void()> step) {
            const std::lock_guard<std::mutex> lock(FMutex);
            FSteps.push_back(std::move(step));
        };
    }
    int RunAll() {
        std::vector<std::function<void()>> steps;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            steps.swap(FSteps);
        }
        for (const auto& step : steps) step();
        return int(steps.size());
    }

private:
    std::mutex FMutex;
    std::vector<std::function<void()>> FSteps;
};

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names of this process's threads.
QStringList ThreadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        names << QString::fromUtf8(ReadBytes(tasks.filePath(task + "/comm")).trimmed());
    return names;
}

// A thread of that name runs, or comes within the deadline.
bool NamedThreadAppears(const QString& name) {
    const auto until = std::chrono::steady_clock::now() + Deadline;
    while (!ThreadNames().contains(name)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(LeftoverSweep, SweepsTheFoldersOnItsThreadAndTellsWhatItFoundOnTheOwnersThread) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString shots = root.filePath("shots");
    const QString autosave = root.filePath("AUTOSAVE");
    ASSERT_TRUE(QDir().mkpath(shots) && QDir().mkpath(autosave));
    // A numbered file a killed writer was writing in place (its mark says
    // the whole length), and a temporary file another killed writer left.
    const QString cut = autosave + "/Chrono_007.txt";
    WriteBytes(cut, "801\n802\n80");
    QString mark = TemporaryFileNameFor(cut);
    mark.replace(".part", ".inplace");
    WriteBytes(mark, "16");
    const QString part = TemporaryFileNameFor(shots + "/Chrono.csv");
    WriteBytes(part, "x");

    TPostedSteps owner;
    std::vector<QStringList> told;
    TLeftoverSweep sweep({shots + '/', root.filePath("missing"), autosave}, owner.Post(),
                         [&](const QStringList& findings) { told.push_back(findings); });
    // The last folder: the wait covers the folders before it too.
    sweep.WaitFor(autosave + '/');
    EXPECT_TRUE(sweep.Done());
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(ReadBytes(cut), "801\n802\n");

    // Told on the owner's thread only, once, for the one folder with a cut
    // file.
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(owner.RunAll(), 1);
    ASSERT_EQ(told.size(), 1U);
    ASSERT_EQ(told[0].size(), 1);
    EXPECT_TRUE(told[0][0].startsWith("Chrono_007.txt: a save cut short by a crash"))
        << told[0][0].toStdString();
}

// A stick that stops answering while its folder is swept, until Release.
// Its sweep finds something in every folder; the sweep's thread holds the
// stick (shared), so it may outlive the test's scopes.
class TStalledStick {
public:
    static inline const QString Folder = QStringLiteral("/media/stick/AUTOSAVE");

    TLeftoverSweep::TSweepFolder Sweep() const {
        return [released = FReleased, ended = FEnded](const QString& folder) {
            if (folder == Folder) {
                released->wait();
                ended->set_value();
            }
            return QStringList{folder + ": found"};
        };
    }
    // The stick answers again; true once its sweep has ended.
    bool Release() {
        FRelease.set_value();
        return FSweepEnded.wait_for(Deadline) == std::future_status::ready;
    }

private:
    std::promise<void> FRelease;
    std::shared_ptr<std::shared_future<void>> FReleased =
        std::make_shared<std::shared_future<void>>(FRelease.get_future().share());
    std::shared_ptr<std::promise<void>> FEnded = std::make_shared<std::promise<void>>();
    std::future<void> FSweepEnded = FEnded->get_future();
};

TEST(LeftoverSweep, AStalledFolderHoldsOnlyWritersIntoItAndNeverItsOwner) {
    TStalledStick stick;
    TPostedSteps owner;
    int told = 0;
    std::future<void> writer;
    {
        TLeftoverSweep sweep(
            {TStalledStick::Folder, "/home/shooter/IMG"}, owner.Post(),
            [&](const QStringList&) { ++told; }, stick.Sweep());
        // A save elsewhere goes on at once; one into the stalled folder
        // waits, on its own thread.
        sweep.WaitFor("/home/shooter/MYSHOTS");
        EXPECT_FALSE(sweep.Done());
        // A stack of the stalled program says which thread holds the stick.
        EXPECT_TRUE(NamedThreadAppears(QStringLiteral("leftover-sweep")));
        writer = std::async(std::launch::async,
                            [wait = sweep.Waiter()] { wait(TStalledStick::Folder); });
        EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout);
        // The owner ends while the folder still holds the sweep: at once.
    }
    // A writer still waiting is let go: nobody is left to wait for.
    EXPECT_EQ(writer.wait_for(Deadline), std::future_status::ready);

    // The stick answers again after the owner has gone: nothing is told.
    ASSERT_TRUE(stick.Release());
    owner.RunAll();
    EXPECT_EQ(told, 0);
}

TEST(LeftoverSweep, AFolderSweptBeforeAStalledOneHoldsNoWriterIntoIt) {
    // The save folder is swept first; the automatic-save stick after it
    // stops answering.
    TStalledStick stick;
    TPostedSteps owner;
    std::future<void> saving;
    {
        TLeftoverSweep sweep(
            {"/home/shooter/MYSHOTS", TStalledStick::Folder}, owner.Post(),
            [](const QStringList&) {}, stick.Sweep());
        // A SAVE into the swept folder goes on while the stick holds the
        // sweep.
        saving =
            std::async(std::launch::async, [&sweep] { sweep.WaitFor("/home/shooter/MYSHOTS/"); });
        EXPECT_EQ(saving.wait_for(Deadline), std::future_status::ready);
        EXPECT_FALSE(sweep.Done());
        // Ending the owner lets a writer that still waits go.
    }
    ASSERT_TRUE(stick.Release());
}

}  // namespace
