#include "storage/core/AutoSaver.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <pthread.h>

#include <QDir>
#include <QFileInfo>

#include "platform/core/Exception.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Trim.h"
#include "series/core/NumberText.h"
#include "storage/core/Settings.h"
#include "storage/core/SettingsKeys.h"
#include "storage/core/ShotsFileWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Taken names one file passes over before the search stops for this time:
// each is one look at the disk, so this bounds what one file may cost. The
// search goes on from the last of them with the next file.
constexpr int MaxTakenNames = 10000;

QString SectionName() {
    return QString::fromLatin1(SectionAutoSave);
}

QString FileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

TAutoSaveDisk AutoSaveDisk(const TFileSystem& fileSystem) {
    TAutoSaveDisk disk;
    // Copies of the disk share the folders, and what each has taught.
    auto folders = std::make_shared<TFolders>(fileSystem);
    disk.PrepareTarget = [] {
        TOutputTarget target = PrepareOutputTarget(SectionName());
        // A folder gone from under the run is a stick pulled out: the shots
        // wait for it as for a full disk, and go wherever Folder names
        // meanwhile.
        if (target.FolderState == TFolderState::Gone)
            throw Exception(QStringLiteral("%1 is gone (a stick pulled out?); the shots wait for "
                                           "it, or for Folder to name another folder")
                                .arg(QDir::cleanPath(target.Folder)));
        return target;
    };
    disk.NameTaken = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    // A file written and synced whole is kept, and counts as saved, when
    // only its folder's sync fails; that is told on the standard error, a
    // run of it once and once more with its count. The writer thread alone
    // calls these.
    auto folderSync = std::make_shared<TRepeatedReport>();
    auto tellFolderSync = [folderSync](const TFolderSyncFailure& failure) {
        if (failure)
            folderSync->Report(QStringLiteral("folder sync"),
                               QStringLiteral("AUTO SAVE: %1 kept, but its folder could not be "
                                              "synced: %2")
                                   .arg(FileNameOf(failure.Path), failure.Message()));
    };
    disk.WriteNew = [folders, tellFolderSync](const QString& path, const QByteArray& bytes) {
        TFolderSyncFailure failure;
        const bool written = folders->Of(path).WriteNew(path, bytes, &failure);
        tellFolderSync(failure);
        return written;
    };
    disk.WriteNewAgain = [folders, tellFolderSync](const QString& path, const QByteArray& bytes) {
        TFolderSyncFailure failure;
        const bool written = folders->Of(path).WriteNewAgain(path, bytes, &failure);
        tellFolderSync(failure);
        return written;
    };
    disk.WriteReplacing = [folders, tellFolderSync](const QString& path, const QByteArray& bytes) {
        TFolderSyncFailure failure;
        folders->Of(path).WriteReplacing(path, bytes, {}, &failure);
        tellFolderSync(failure);
    };
    disk.WriteIndex = [](const QString& index) { WriteOutputIndex(SectionName(), index); };
    return disk;
}

TAutoSaver::TAutoSaver(TAutoSaverHost host, TAutoSaveDisk disk)
    : FHost(std::move(host)), FDisk(std::make_shared<const TAutoSaveDisk>(std::move(disk))) {
    FWriter = std::thread([this] {
        // A stack of a close that waits says which thread is the writer.
        ::pthread_setname_np(::pthread_self(), "autosave-writer");
        Run();
    });
}

TAutoSaver::~TAutoSaver() {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FWriter.join();
    // Steps still queued to the window find the saver gone.
    *FAlive = false;
    const std::int64_t unsaved = FUnsaved.load();
    // A close that ended has told its count already.
    if (FState != TState::Closed && unsaved > 0)
        PrintStandardError(
            QStringLiteral(
                "AUTO SAVE: %1 shots could not be saved: the window went without closing")
                .arg(unsaved));
}

// ---- Window's thread

void TAutoSaver::UseDisk(TAutoSaveDisk disk) {
    auto next = std::make_shared<const TAutoSaveDisk>(std::move(disk));
    const std::lock_guard<std::mutex> lock(FMutex);
    FDisk = std::move(next);
}

TAutoSaveSettings TAutoSaver::ReadSettings() const {
    if (FHost.ShotSettings) return FHost.ShotSettings();
    TAutoSaveSettings settings;
    settings.PerFile = ReadAutoSaveCount();
    settings.Indexed = FileNameUsesIndex(SectionName());
    return settings;
}

std::int32_t TAutoSaver::FAutoSaveCount() const {
    return std::int32_t(std::min<std::size_t>(
        FAutoSaveLines.size(), std::size_t(std::numeric_limits<std::int32_t>::max())));
}

std::vector<QString> TAutoSaver::BufferedLines() const {
    std::vector<QString> lines;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FInHand && !FInHand->Fixed)
            lines.insert(lines.end(), FInHand->Lines.begin(), FInHand->Lines.end());
        for (const TDueFile& file : FDue)
            if (!file.Fixed) lines.insert(lines.end(), file.Lines.begin(), file.Lines.end());
    }
    lines.insert(lines.end(), FAutoSaveLines.begin(), FAutoSaveLines.end());
    return lines;
}

std::int32_t TAutoSaver::BufferedCount() const {
    std::size_t count = FAutoSaveLines.size();
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FInHand && !FInHand->Fixed) count += FInHand->Lines.size();
        for (const TDueFile& file : FDue)
            if (!file.Fixed) count += file.Lines.size();
    }
    return std::int32_t(
        std::min<std::size_t>(count, std::size_t(std::numeric_limits<std::int32_t>::max())));
}

std::size_t TAutoSaver::WaitingFiles() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FDue.size() + (FInHand ? 1 : 0);
}

TAutoSaver::TState TAutoSaver::State() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FState;
}

bool TAutoSaver::Closing() const {
    const TState state = State();
    return state == TState::Closing || state == TState::Closed;
}

bool TAutoSaver::Closed() const {
    // What the writer told before it closed reaches the window first.
    return State() == TState::Closed && FPosted.load() == 0;
}

bool TAutoSaver::Settled() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FBusy || FPosted.load() > 0) return false;
    switch (FState) {
        case TState::Saving:
            return FDue.empty();
        case TState::WaitingForFolder:
            return FShotsUnanswered == 0;
        case TState::Closing:
            return false;
        case TState::Closed:
            return true;
    }
    return false;
}

void TAutoSaver::AutoSaveOnShot(const QString& text) {
    const TAutoSaveSettings settings = ReadSettings();
    if (settings.PerFile < 1) {
        // Saving stops only with a word: an AUT that went to 0 (or a
        // settings file that lost it) is seen at the first shot it costs.
        if (FOnAtLastShot) FHost.ShowStatus(QStringLiteral("AUTO SAVE: off"));
        FOnAtLastShot = false;
        return;
    }
    FOnAtLastShot = true;
    const QString shot = TrimText(text);
    double value = 0.0;
    if (shot.isEmpty() || !ParseDotDouble(shot, value)) return;

    // No bound: a shot leaves the buffer only in a batch, which waits for
    // its file as long as the folder refuses it; the fixed file's buffer
    // holds every shot since it was started.
    FAutoSaveLines.push_back(shot);
    ++FUnhanded;
    ++FUnsaved;
    if (Closing()) {
        // Closing: the shot goes the way of the unfinished batch.
        HandOverUnfinished();
        return;
    }
    // The files this shot makes due: every full batch, cut now at the N of
    // this shot (also the ones a lowered AUT makes of lines buffered
    // before), or the fixed file's rewrite every N-th shot.
    std::vector<TDueFile> due;
    if (settings.Indexed) {
        const std::size_t perFile = std::size_t(settings.PerFile);
        std::size_t from = 0;
        while (FAutoSaveLines.size() - from >= perFile) {
            TDueFile file;
            file.Lines.assign(FAutoSaveLines.begin() + std::ptrdiff_t(from),
                              FAutoSaveLines.begin() + std::ptrdiff_t(from + perFile));
            file.Shots = perFile;
            FUnhanded -= std::min(FUnhanded, perFile);
            due.push_back(std::move(file));
            from += perFile;
        }
        FAutoSaveLines.erase(FAutoSaveLines.begin(), FAutoSaveLines.begin() + std::ptrdiff_t(from));
    } else if (FAutoSaveCount() % settings.PerFile == 0) {
        due.push_back(FixedRewrite());
    }
    for (TDueFile& file : due) Prepare(file);

    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        // A rewrite that the folder refused writes the history as it
        // stands when it goes.
        if (!settings.Indexed && due.empty() && FState == TState::WaitingForFolder)
            RefreshWaitingRewrite();
        // A shot that hands over a file, or meets files waiting, counts in a
        // failure its attempt meets, and brings those waiting for the folder
        // a new try.
        if (!due.empty() || !FDue.empty() || FInHand) ++FShotsUnanswered;
        for (TDueFile& file : due) Push(std::move(file));
        wake = !due.empty() || FState == TState::WaitingForFolder;
    }
    if (wake) FWake.notify_one();
}

void TAutoSaver::FillWithHistory(TDueFile& file) const {
    file.Lines = FLoadedLines;
    file.Lines.insert(file.Lines.end(), FAutoSaveLines.begin(), FAutoSaveLines.end());
    file.Shots = FAutoSaveLines.size();
}

TAutoSaver::TDueFile TAutoSaver::FixedRewrite() const {
    TDueFile file;
    file.Fixed = true;
    FillWithHistory(file);
    file.Generation = FGeneration;
    return file;
}

void TAutoSaver::Prepare(TDueFile& file) {
    file.Format = std::make_shared<const TShotsFileSettings>(FHost.FileSettings());
    if (file.Fixed) {
        FRewriteHandedAt = FAutoSaveLines.size();
        FUnhanded = 0;
    }
}

void TAutoSaver::Push(TDueFile file) {
    if (file.Fixed) {
        // A rewrite still waiting is for the same file with less in it; one
        // of an earlier history has its shots dropped with it.
        for (auto due = FDue.begin(); due != FDue.end();) {
            if (!due->Fixed) {
                ++due;
                continue;
            }
            if (due->Generation != file.Generation) FUnsaved -= std::int64_t(UnsavedIn(*due));
            due = FDue.erase(due);
        }
    }
    FDue.push_back(std::move(file));
}

void TAutoSaver::HandOver(TDueFile file) {
    Prepare(file);
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        Push(std::move(file));
    }
    FWake.notify_one();
}

bool TAutoSaver::RefreshWaitingRewrite() {
    bool refreshed = false;
    for (TDueFile& file : FDue) {
        if (!file.Fixed || file.Generation != FGeneration) continue;
        FillWithHistory(file);
        refreshed = true;
    }
    if (refreshed) {
        FRewriteHandedAt = FAutoSaveLines.size();
        FUnhanded = 0;
    }
    return refreshed;
}

void TAutoSaver::HandOverUnfinished() {
    // The shots of the unfinished batch were taken while saving was on: a
    // numbered file of fewer than N takes them, or the fixed file is
    // rewritten once more with them.
    if (FAutoSaveLines.empty()) return;
    if (ReadSettings().Indexed) {
        TDueFile file;
        file.Lines = std::move(FAutoSaveLines);
        file.Shots = file.Lines.size();
        FAutoSaveLines.clear();
        FUnhanded = 0;
        HandOver(std::move(file));
    } else if (FAutoSaveLines.size() != FRewriteHandedAt) {
        HandOver(FixedRewrite());
    }
}

void TAutoSaver::AutoSaveOnClose() {
    if (Closing()) return;
    HandOverUnfinished();
    std::size_t waiting = 0;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        // Due files are written whatever AUT says now, for as long as the
        // folder takes them: their shots were taken while it was on.
        FState = TState::Closing;
        // A writer inside a write says nothing until the folder answers,
        // which a stalled one never does: the window says why it waits.
        if (FInHand) waiting = FDue.size() + 1;
    }
    FWake.notify_one();
    if (waiting > 0) ShowClosingProgress(waiting);
}

void TAutoSaver::ShowClosingProgress(std::size_t waiting) {
    const QString text = QStringLiteral("AUTO SAVE: writing %1 waiting %2 before closing")
                             .arg(waiting)
                             .arg(waiting == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    if (FHost.ShowProgress)
        FHost.ShowProgress(text);
    else if (FHost.ShowStatus)
        FHost.ShowStatus(text);
}

void TAutoSaver::StartAfresh(std::optional<std::vector<QString>> loaded) {
    // A rewrite due with the history that ends here keeps that history;
    // the next rewrite, of the new history, replaces it. Otherwise the
    // lines no due file holds go.
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (!RefreshWaitingRewrite()) FUnsaved -= std::int64_t(FUnhanded);
    }
    FUnhanded = 0;
    FAutoSaveLines.clear();
    FRewriteHandedAt = 0;
    ++FGeneration;
    if (loaded) FLoadedLines = std::move(*loaded);
}

void TAutoSaver::PostToWindow(std::function<void()> step) {
    if (!FHost.Post) return;
    ++FPosted;
    FHost.Post([this, alive = FAlive, step = std::move(step)] {
        if (!*alive) return;
        --FPosted;
        step();
    });
}

// ---- Writer thread

void TAutoSaver::Status(const QString& text) {
    PostToWindow([this, text] {
        if (FHost.ShowStatus) FHost.ShowStatus(text);
    });
}

std::size_t TAutoSaver::UnsavedIn(const TDueFile& file) const {
    if (!file.Fixed) return file.Shots;
    const std::size_t saved = file.Generation == FFixedGeneration ? FFixedShots : 0;
    return file.Shots - std::min(file.Shots, saved);
}

void TAutoSaver::Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    Clock::time_point retryAt;
    while (!FStop) {
        switch (FState) {
            case TState::Saving:
                if (FDue.empty()) {
                    FWake.wait(lock);
                    break;
                }
                WriteSomeFiles(lock, std::exchange(FShotsUnanswered, 0));
                if (FState == TState::WaitingForFolder) retryAt = Clock::now() + RetryInterval;
                break;
            case TState::WaitingForFolder:
                if (FShotsUnanswered > 0) {
                    const std::size_t shots = std::exchange(FShotsUnanswered, 0);
                    WriteSomeFiles(lock, shots);
                } else if (Clock::now() >= retryAt) {
                    WriteSomeFiles(lock, 0);
                } else {
                    FWake.wait_until(lock, retryAt);
                    break;
                }
                if (FState == TState::WaitingForFolder) retryAt = Clock::now() + RetryInterval;
                break;
            case TState::Closing:
                if (FDue.empty()) {
                    FinishClose(lock, QString());
                    break;
                }
                if (FDue.size() > 1)
                    PostToWindow([this, waiting = FDue.size()] { ShowClosingProgress(waiting); });
                FShotsUnanswered = 0;
                WriteSomeFiles(lock, 1);
                break;
            case TState::Closed:
                FWake.wait(lock);
                break;
        }
    }
}

void TAutoSaver::WriteSomeFiles(std::unique_lock<std::mutex>& lock, std::size_t shots) {
    FBusy = true;
    const bool closing = FState == TState::Closing;
    // The disk of this slice: one put in meanwhile serves the next.
    const std::shared_ptr<const TAutoSaveDisk> disk = FDisk;
    const Clock::time_point until = Clock::now() + WriteSlice;
    std::optional<TOutputTarget> target;
    QString lastFile;
    QString failure;
    bool told = false;
    std::size_t written = 0;
    while (!FDue.empty() && !FStop && (written == 0 || Clock::now() < until)) {
        FInHand = std::move(FDue.front());
        FDue.pop_front();
        FHeldInHand = 0;
        lock.unlock();
        try {
            // The section is read once for all files of the slice: INDEX
            // moves in memory meanwhile and is written at the end.
            if (!target) target = disk->PrepareTarget();
            // (The window reads the file in hand, never what a failure
            // left, which only this thread changes.)
            lastFile = WriteFile(*disk, *FInHand, *target, told);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
            if (failure.isEmpty()) failure = QStringLiteral("unknown error");
        }
        lock.lock();
        // Shots a file written in place held while it was written count
        // as saved from then on, and again as unsaved when its write
        // failed; the rest count once the file is whole.
        const std::size_t held = std::exchange(FHeldInHand, 0);
        if (!failure.isEmpty()) {
            FUnsaved += std::int64_t(held);
            // The file waits at the front, unless a newer rewrite of the
            // fixed file took its place meanwhile.
            // (Numbered files may stand before it when the naming changed.)
            const auto newer = FInHand->Fixed
                                   ? std::find_if(FDue.begin(), FDue.end(),
                                                  [](const TDueFile& f) { return f.Fixed; })
                                   : FDue.end();
            if (newer == FDue.end())
                FDue.push_front(std::move(*FInHand));
            else if (newer->Generation != FInHand->Generation)
                FUnsaved -= std::int64_t(UnsavedIn(*FInHand));
            FInHand.reset();
            break;
        }
        // The file is in place: its shots have left the buffer.
        FUnsaved -= std::int64_t(UnsavedIn(*FInHand)) - std::int64_t(held);
        if (FInHand->Fixed) {
            FFixedGeneration = FInHand->Generation;
            FFixedShots = FInHand->Shots;
        }
        FInHand.reset();
        ++written;
    }
    lock.unlock();

    if (!lastFile.isEmpty()) Status(QStringLiteral("AUTO SAVE: ") + lastFile);
    try {
        // Also after a failure: INDEX follows the files that were written.
        if (AdvanceIndex(*disk)) FIndexState = TIndexState::Stored;
    } catch (const std::exception& error) {
        // The files are in place and the numbering goes on in memory: an
        // INDEX the settings file refuses is no failure of theirs.
        SayIndexUnsaved(lastFile, error);
    }
    if (!failure.isEmpty()) {
        // The status line has room for the word only; the failure's text
        // names the file, folder or settings file and the system's cause.
        // A retry that meets the failure told last adds nothing to say;
        // each shot that meets it counts in the run.
        if (shots > 0 || failure != FToldFailure) {
            Status(QStringLiteral("AUTO SAVE: error"));
            FToldFailure = failure;
            const QString text = QStringLiteral("AUTO SAVE: error: ") + failure;
            for (std::size_t i = 0; i < std::max<std::size_t>(shots, 1); ++i)
                FReports.Report(failure, text);
        }
    } else if (written > 0 && !told) {
        FReports.End();
    }

    lock.lock();
    FBusy = false;
    if (failure.isEmpty()) {
        if (FState == TState::WaitingForFolder) FState = TState::Saving;
        FToldFailure.clear();
    } else if (closing) {
        FinishClose(lock, failure);
    } else if (FState != TState::Closing) {
        // (A close asked for meanwhile tries the folder once more.)
        FState = TState::WaitingForFolder;
    }
}

void TAutoSaver::FinishClose(std::unique_lock<std::mutex>& lock, const QString& failure) {
    // Whatever is left now is told, not tried again later.
    FState = TState::Closed;
    lock.unlock();
    FReports.End();
    const std::int64_t unsaved = FUnsaved.load();
    if (unsaved > 0)
        PrintStandardError(QStringLiteral("AUTO SAVE: %1 shots could not be saved on closing: %2")
                               .arg(unsaved)
                               .arg(failure));
    // Wakes the window's thread, which may be waiting for events: the step
    // runs after everything told before it, and Closed() holds once it has.
    PostToWindow([] {});
    lock.lock();
}

QString TAutoSaver::WriteFile(const TAutoSaveDisk& disk, TDueFile& file,
                              const TOutputTarget& target, bool& told) {
    const QString extension = file.Format->Txt ? QStringLiteral(".txt") : QStringLiteral(".csv");
    // A fixed file due while the settings file was edited into numbered
    // naming is written as a numbered file: it then never replaces one.
    if (!file.Fixed || PatternUsesIndex(target.Pattern, target.Index))
        return WriteNumbered(disk, file, target, extension, told);

    // The fixed file holds the whole history and is replaced.
    const QString path = OutputTargetPath(target, extension, QString(), target.Index);
    if (!file.Lines.empty()) disk.WriteReplacing(path, ShotsFileBytes(file.Lines, *file.Format));
    return FileNameOf(path);
}

QString TAutoSaver::WriteNumbered(const TAutoSaveDisk& disk, TDueFile& file,
                                  const TOutputTarget& target, const QString& extension,
                                  bool& told) {
    const QByteArray bytes = ShotsFileBytes(file.Lines, *file.Format);
    // A file written in place holds each shot whose whole line a write has
    // put there: the program ended meanwhile, the file keeps it.
    const std::size_t lines = std::size_t(bytes.count('\n'));
    const std::size_t heading = lines - std::min(lines, file.Shots);
    const TInPlaceWatch watch([&](std::int64_t inPlace) {
        const std::size_t whole =
            std::size_t(QByteArray::fromRawData(bytes.constData(), qsizetype(inPlace)).count('\n'));
        const std::size_t held = std::min(file.Shots, whole - std::min(whole, heading));
        if (held > FHeldInHand) FUnsaved -= std::int64_t(held - FHeldInHand);
        FHeldInHand = std::max(FHeldInHand, held);
    });
    if (!file.LeftIn.isEmpty()) {
        // An earlier try of this batch failed with its file named: the file
        // may hold the batch, and a second file would hold it twice. It is
        // written there again, wherever INDEX points now, unless it proves
        // to be something else. A failure keeps it for the next try (its
        // folder gone: until the stick is back), unless Folder names another
        // folder now: the batch goes there, so a stick that never comes back
        // holds no shot. (Should the stick come back after all, the file it
        // kept holds at most a start of what the new file holds whole.)
        const bool elsewhere = QDir::cleanPath(QFileInfo(file.LeftIn).absolutePath()) !=
                               QDir::cleanPath(target.Folder);
        bool again = false;
        try {
            again = disk.WriteNewAgain(file.LeftIn, bytes);
        } catch (const std::exception&) {
            if (!elsewhere) throw;
            file.LeftIn.clear();
        }
        if (again) {
            const QString name = FileNameOf(file.LeftIn);
            // Numbering goes on after it where it still names the files.
            if (OutputTargetPath(target, extension, QString(), file.LeftIndex) == file.LeftIn) {
                const std::optional<QString> next = NextIndexText(file.LeftIndex);
                FIndex = TIndexMemory{target.Folder, target.Pattern, target.Index,
                                      next ? *next : file.LeftIndex};
            }
            file.LeftIn.clear();
            return name;
        }
        // Not the batch's (never written over), or gone with its folder:
        // the batch takes a free name.
        file.LeftIn.clear();
    }
    // A name that exists on the disk belongs to an earlier run (one ended
    // between its file and INDEX) or to another copy of the program sharing
    // the folder, and is never written over: the next free number takes the
    // file.
    QString index = FirstIndex(target);
    const QString first = OutputTargetPath(target, extension, QString(), index);
    QString path = first;
    const auto writeNew = [&] {
        try {
            return disk.WriteNew(path, bytes);
        } catch (const ENewFileLeft&) {
            // The file keeps its name and may hold the batch: the next try
            // writes it there again.
            file.LeftIn = path;
            file.LeftIndex = index;
            throw;
        }
    };
    for (int passed = 0; disk.NameTaken(path) || !writeNew(); ++passed) {
        const std::optional<QString> next = NextIndexText(index);
        // The search goes on from here with the next file, never again from
        // the names passed over.
        FIndex = TIndexMemory{target.Folder, target.Pattern, target.Index, index};
        if (!next)
            throw Exception(QStringLiteral("%1 exists and INDEX %2 cannot advance")
                                .arg(FileNameOf(path), index));
        if (passed >= MaxTakenNames)
            throw Exception(QStringLiteral("%1 to %2 exist; the next file looks on from there")
                                .arg(FileNameOf(first), FileNameOf(path)));
        index = *next;
        path = OutputTargetPath(target, extension, QString(), index);
    }
    // An index that cannot advance stays: the next batch finds this file
    // and is refused rather than written over it.
    const std::optional<QString> next = NextIndexText(index);
    FIndex = TIndexMemory{target.Folder, target.Pattern, target.Index, next ? *next : index};
    if (path != first) {
        FReports.Report(QStringLiteral("taken"),
                        QStringLiteral("AUTO SAVE: %1 exists already; saved as %2 instead")
                            .arg(FileNameOf(first), FileNameOf(path)));
        told = true;
    }
    return FileNameOf(path);
}

QString TAutoSaver::FirstIndex(const TOutputTarget& target) const {
    // INDEX as this copy last saw or wrote it: the names from it up to the
    // remembered number are taken. Anything else (INDEX moved by another
    // copy or by hand, another folder or pattern) starts from INDEX.
    if (FIndex && FIndex->Folder == target.Folder && FIndex->Pattern == target.Pattern &&
        FIndex->Seen == target.Index)
        return FIndex->Next;
    return target.Index;
}

bool TAutoSaver::AdvanceIndex(const TAutoSaveDisk& disk) {
    if (!FIndex || FIndex->Next == FIndex->Seen) return false;
    disk.WriteIndex(FIndex->Next);
    FIndex->Seen = FIndex->Next;
    return true;
}

void TAutoSaver::SayIndexUnsaved(const QString& lastFile, const std::exception& error) {
    if (FIndexState == TIndexState::InMemory) return;
    FIndexState = TIndexState::InMemory;
    const auto* refusal = dynamic_cast<const EIniFileException*>(&error);
    // As the settings file's own refusal is said: the cause on the status
    // line, the whole message once on the standard error.
    Status(QStringLiteral("AUTO SAVE: ") +
           (lastFile.isEmpty() ? QString() : lastFile + QStringLiteral("; ")) +
           QStringLiteral("INDEX cannot be saved") +
           (refusal ? SystemErrorCause(refusal->Error()) : QString()));
    PrintStandardError(
        QStringLiteral("AUTO SAVE: INDEX cannot be saved; this run numbers its files in memory: ") +
        QString::fromUtf8(error.what()));
}
