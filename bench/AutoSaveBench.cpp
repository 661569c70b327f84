// Automatic saving on a real main form under the offscreen platform, AUT=1
// and numbered files: the window's event-loop turns while 2,000 files that a
// save folder refused are written, CLEAR in the middle of it; the same while
// a slow stick takes 300 ms over every file; what one batch costs after many
// files and with an INDEX that cannot be written; closing with 2,000 files
// waiting.
//
// Prints figures and checks them against the targets (make bench, or
// build/bench/bench_AutoSaveBench): no turn of the event loop, the shot
// that brings the folder back and CLEAR included, takes over 0.1 s while the
// files are written, on a fast disk or a slow stick; a batch after 1,000
// files costs at most twice one of the first, also while INDEX cannot be
// written; closing with 2,000 files waiting writes them all within 10 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "BenchSupport.h"
#include "BenchTargets.h"
#include "form/Form1.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "storage/core/Settings.h"
#include "support/FormProbe.h"

namespace {

using Clock = std::chrono::steady_clock;
using P = TForm1Probe;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::printf("cannot write %s\n", qPrintable(path));
}

// The [AUTOSAVE] section: AUT=1 into numbered TXT files in folder.
void SetSaveFolder(const QString& folder) {
    TIniFile ini(IniPath());
    ini.WriteString(QStringLiteral("AUTOSAVE"), QStringLiteral("AUT"), QStringLiteral("1"));
    ini.WriteString(QStringLiteral("AUTOSAVE"), QStringLiteral("Folder"), folder);
    ini.WriteString(QStringLiteral("AUTOSAVE"), QStringLiteral("FileName"),
                    QStringLiteral("Chrono_$"));
    ini.WriteString(QStringLiteral("AUTOSAVE"), QStringLiteral("INDEX"), QStringLiteral("0001"));
}

// Live shots through the drain, as a link delivers them.
void Shots(TForm1& form, int from, int count) {
    for (int i = from; i < from + count; ++i)
        P::FReceivedLineQueue(form).Push(QString::number(700 + i % 100));
    form.FinishReceivedLines();
}

// The saver has written every file due and the window has shown what it told.
bool CaughtUp(TForm1& form) {
    return P::AutoSaver(form).WaitingFiles() == 0 && P::AutoSaver(form).Settled();
}

// Runs the window's events until the saver has written what it can.
void Settle(TForm1& form) {
    const auto start = Clock::now();
    while (!CaughtUp(form) && MsSince(start) < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int FileCount(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size());
}

// A plain file where the folder should be: every file is refused, as on a
// full disk, for count shots. Then the folder comes back.
void RefuseShots(TForm1& form, const QString& folder, int count) {
    QDir(folder).removeRecursively();
    WriteBytes(folder, "x");
    Shots(form, 0, count);
    QFile::remove(folder);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchEnvironment environment(argc, argv);
    TBenchTargets targets;
    constexpr int Waiting = 2000;
    WriteBytes(IniPath(), "[Settings]\nTXT=1\n");
    auto* form = StartBenchForm();
    std::printf("Automatic saving catching up (offscreen, AUT=1, numbered files)\n");

    // The catch-up: the shot that brings the folder back, then every turn
    // of the event loop until all files are written; CLEAR once on the way.
    {
        const QString folder = environment.FilePath(QStringLiteral("catch-up"));
        SetSaveFolder(folder);
        RefuseShots(*form, folder, Waiting);
        auto start = Clock::now();
        Shots(*form, Waiting, 1);
        double longest = MsSince(start);
        const double shotMs = longest;
        int turns = 0;
        double clearMs = 0;
        const auto all = Clock::now();
        while (!CaughtUp(*form) && MsSince(all) < 120000) {
            start = Clock::now();
            if (turns == 3) {
                form->ButtonClearClick(nullptr);
                clearMs = MsSince(start);
            } else {
                QCoreApplication::processEvents();
            }
            longest = std::max(longest, MsSince(start));
            ++turns;
        }
        const double totalMs = MsSince(all);
        std::printf(
            "%d files waiting: the shot %.1f ms, CLEAR %.1f ms, %d turns, %.0f ms in all "
            "(%.2f ms a file), %d files in the folder\n",
            Waiting, shotMs, clearMs, turns, totalMs, totalMs / Waiting, FileCount(folder));
        if (FileCount(folder) != Waiting + 1) std::printf("FILES MISSING\n");
        targets.AtMost("longest event-loop turn while 2,000 files are written", longest, 100, "ms");
    }

    // A slow stick: every file takes 300 ms; 20 shots come 50 ms apart.
    {
        const QString folder = environment.FilePath(QStringLiteral("slow"));
        SetSaveFolder(folder);
        QDir().mkpath(folder);
        TAutoSaveDisk slow = AutoSaveDisk();
        slow.WriteNew = [real = slow.WriteNew](const QString& path, const QByteArray& bytes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return real(path, bytes);
        };
        P::AutoSaver(*form).UseDisk(slow);
        double longest = 0;
        const auto all = Clock::now();
        for (int i = 0; i < 20; ++i) {
            const auto next = Clock::now() + std::chrono::milliseconds(50);
            auto start = Clock::now();
            Shots(*form, i, 1);
            longest = std::max(longest, MsSince(start));
            while (Clock::now() < next) {
                start = Clock::now();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                longest = std::max(longest, MsSince(start));
            }
        }
        while (!CaughtUp(*form) && MsSince(all) < 120000) {
            const auto start = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, MsSince(start));
        }
        std::printf(
            "slow stick, 300 ms a file: 20 files in %.0f ms, longest turn %.1f ms, %d files\n",
            MsSince(all), longest, FileCount(folder));
        if (FileCount(folder) != 20) std::printf("FILES MISSING\n");
        targets.AtMost("longest event-loop turn with a slow stick", longest, 100, "ms");
        P::AutoSaver(*form).UseDisk(AutoSaveDisk());
    }

    // One batch's cost after 1,000 files, with INDEX written and with a
    // settings file that refuses the write, against the first 100.
    for (const bool stuck : {false, true}) {
        const QString folder =
            environment.FilePath(stuck ? QStringLiteral("stuck") : QStringLiteral("cost"));
        SetSaveFolder(folder);
        QDir().mkpath(folder);
        if (stuck) QFile::setPermissions(IniPath(), QFile::ReadOwner);
        std::vector<double> ms;
        for (int i = 0; i < 1100; ++i) {
            const auto start = Clock::now();
            Shots(*form, i, 1);
            Settle(*form);
            ms.push_back(MsSince(start));
        }
        if (stuck) QFile::setPermissions(IniPath(), QFile::ReadOwner | QFile::WriteOwner);
        const auto median = [](std::vector<double> part) {
            std::nth_element(part.begin(), part.begin() + std::ptrdiff_t(part.size() / 2),
                             part.end());
            return part[part.size() / 2];
        };
        const double first = median({ms.begin(), ms.begin() + 100});
        const double later = median({ms.end() - 100, ms.end()});
        std::printf("%s: one batch %.2f ms at files 1-100, %.2f ms at files 1001-1100\n",
                    stuck ? "INDEX cannot be written" : "INDEX written", first, later);
        if (FileCount(folder) != 1100) std::printf("FILES MISSING\n");
        targets.AtMost(stuck ? "batch at 1,000 / first, INDEX stuck" : "batch at 1,000 / first",
                       first > 0 ? later / first : 0.0, 2, "x");
    }

    // Closing with 2,000 files waiting.
    {
        const QString folder = environment.FilePath(QStringLiteral("close"));
        SetSaveFolder(folder);
        RefuseShots(*form, folder, Waiting);
        const auto start = Clock::now();
        form->AutoSaveOnClose();
        const double closeMs = MsSince(start);
        std::printf("closing with %d files waiting: %.0f ms, %d files in the folder\n", Waiting,
                    closeMs, FileCount(folder));
        if (FileCount(folder) != Waiting) std::printf("FILES MISSING\n");
        targets.AtMost("closing with 2,000 files waiting", closeMs, 10000, "ms");
    }
    return targets.Finish();
}
