#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/core/Files.h"
#include "platform/core/StandardError.h"
#include "storage/core/OutputNaming.h"

// The format of a shot file (storage/core/ShotsFileWriter.h).
struct TShotsFileSettings;

// What automatic saving reads of the settings file for a shot: all of it is
// read in TAutoSaver::ReadSettings, once per shot.
struct TAutoSaveSettings {
    int PerFile = 0;       // AUT: shots per file, 0..100000; below 1 saving is off
    bool Indexed = false;  // [AUTOSAVE] names its files by INDEX (FileNameUsesIndex)
};

// What the saver needs of the window that owns it. Every call is made on
// the window's thread.
struct TAutoSaverHost {
    // The format of a file handed over now: the save format, the weight and
    // the units as the window shows them.
    std::function<TShotsFileSettings()> FileSettings;
    // Shows a status text ("AUTO SAVE: Chrono_001.csv", "AUTO SAVE: error").
    std::function<void(const QString&)> ShowStatus;
    // Shows a status text at once, while the window is busy closing.
    std::function<void(const QString&)> ShowProgress;
    // N and the mode of this shot as the settings say now; unset, the
    // settings file is read.
    std::function<TAutoSaveSettings()> ShotSettings;
    // Runs step on the window's thread soon, after the steps posted before
    // it (the form queues it to its thread). Called from the saver's
    // writer thread.
    std::function<void(std::function<void()> step)> Post;
};

// What the writer does to the disk, one call per step; tests put in their
// own to hold or fail a step. Each may block for as long as the folder
// does: they run on the writer thread only.
struct TAutoSaveDisk {
    // Readies [AUTOSAVE] (defaults, the folder) and reads its naming: the
    // one place the writer reads the settings file. The real one raises
    // when the folder is gone (TFolderState::Gone): the files wait.
    std::function<TOutputTarget()> PrepareTarget;
    // Something holds the name, also a link that points nowhere.
    std::function<bool(const QString& path)> NameTaken;
    // As WriteNewFile: raises ENewFileLeft when a failure left the file
    // with its name, so that it may hold the batch.
    std::function<bool(const QString& path, const QByteArray& bytes)> WriteNew;
    // After such a failure: true when the file at path holds the bytes now,
    // false when it is not that write's file (TFolder::WriteNewAgain).
    std::function<bool(const QString& path, const QByteArray& bytes)> WriteNewAgain;
    std::function<void(const QString& path, const QByteArray& bytes)> WriteReplacing;
    std::function<void(const QString& index)> WriteIndex;
};
// The real settings file, and the save folders through fileSystem (tests
// play others). Each folder's ways are learned once by the disk (TFolders),
// and again after a failed write there.
TAutoSaveDisk AutoSaveDisk(const TFileSystem& fileSystem = TFileSystem::Real());

// Automatic saving of live shots every N shots, into numbered files (each
// takes the next N shots, INDEX goes up by one per file) or into one fixed
// file rewritten with the whole history every N-th shot.
//
// Two sides. On the window's thread the saver owns the buffer of shots
// (FAutoSaveLines) and the list of the last LOAD (FLoadedLines): a shot is
// buffered, a batch is cut the moment the buffer holds N lines, and the
// fixed file's rewrite is made every N-th shot; each due file is handed,
// with its lines and format, to one writer thread. The window never waits
// for the folder. The writer takes the due files in order, oldest first,
// and tells the window what became of them through Post: status texts come
// in the order the files were written.
//
// The writer's state says what it does (TState):
// - Saving: writes each due file as it comes, then INDEX; idle when none is
//   due.
// - WaitingForFolder: the oldest due file failed; it and every later one
//   wait for the next live shot or RetryInterval, whichever comes first. A
//   retry that meets the failure told last adds nothing to say; each shot
//   that meets it counts in its run on the standard error.
// - Closing: the window is closing and handed over the unfinished batch (a
//   shorter numbered file, or the fixed file's last rewrite); every due file
//   is written for as long as the folder takes them, the progress shown.
//   The first failure ends it.
// - Closed: nothing more is written; what was not is told with its number
//   of shots.
//
// A batch leaves the buffer when it is cut and from then on waits only for
// its file: starting the buffer afresh (CLEAR, LOAD) drops the remainder
// that makes no batch and keeps every batch and rewrite that is due, so no
// shot of a full batch is lost however long the folder refuses files. A
// newer rewrite of the fixed file takes the place of one still waiting.
//
// Names: a numbered file takes the first name from INDEX on that nothing
// holds on the disk, and the number after it is remembered, so a batch never
// looks again at the names it passed over, also when INDEX cannot be written.
// An existing file is never written over, except the one a failed write of
// the same batch left, which may hold it (the folder gone between the file's
// write and its sync): the batch is written there again, once the file
// proves the failed write's (TFolder::WriteNewAgain), so that it ends in
// exactly one file; when Folder names another folder by then and the file
// cannot be settled (its stick gone for good), the batch goes to the folder
// named now. A save folder gone from under the run (a stick pulled out,
// ReadyFolder) is waited for as a failure and never made again. INDEX is
// written after the files
// of a slice, so it advances in order; a file counts as saved once it is in
// place. An INDEX that the settings file refuses is said once (status line
// and standard error) and does not make the files count as unsaved: the
// numbering goes on in memory.
//
// UnsavedShots counts at every moment the live shots that no file on the
// disk holds yet and that a file is meant to take: read from any thread (a
// signal handler ending the program says it). Of a file written in place,
// a shot counts as held once a write has put its whole line in the file
// (TInPlaceWatch): a program ended during a stalled write leaves it there,
// and the next start's sweep keeps it. A write that then fails counts them
// unsaved again.
//
// The writer thread is named "autosave-writer".
class TAutoSaver {
public:
    enum class TState { Saving, WaitingForFolder, Closing, Closed };

    explicit TAutoSaver(TAutoSaverHost host, TAutoSaveDisk disk = AutoSaveDisk());
    TAutoSaver(const TAutoSaver&) = delete;
    TAutoSaver& operator=(const TAutoSaver&) = delete;
    // Stops the writer after the file in hand; what it did not write is told.
    ~TAutoSaver();

    // The settings one shot uses, read from the settings file; the one place
    // the saver reads AUT and the [AUTOSAVE] mode.
    TAutoSaveSettings ReadSettings() const;

    // Buffers a live shot's list text (trimmed; not a number: ignored) while
    // AUT is 1 or more, and hands over a batch or the fixed file's rewrite
    // every N shots. Never waits for the disk.
    void AutoSaveOnShot(const QString& text);
    // Starts the close: the unfinished batch is handed over and the writer
    // writes what is due. Returns at once; Closed() tells when it is done.
    void AutoSaveOnClose();
    // The close has ended (State() Closed: every due file written, or what
    // was not told) and the window has run every step the writer posted
    // before it. The writer wakes the window's thread when it gets there.
    bool Closed() const;
    // AutoSaveOnClose ran: State() is Closing or Closed.
    bool Closing() const;
    // Starts the buffer afresh: its lines that make no full batch go; due
    // files stay. With loaded given (LOAD; CLEAR gives none) it becomes
    // FLoadedLines.
    void StartAfresh(std::optional<std::vector<QString>> loaded = std::nullopt);

    // The shots buffered and not yet in a file of their own: the lines of the
    // batches waiting for their file and the buffer after them (numbered
    // files), or the history since the buffer was started (fixed file).
    std::vector<QString> BufferedLines() const;
    std::int32_t BufferedCount() const;
    const std::vector<QString>& LoadedLines() const { return FLoadedLines; }
    // Files due and not yet written (the one being written included).
    std::size_t WaitingFiles() const;
    TState State() const;
    // The writer has nothing it could do now (nothing due, or waiting for
    // the folder with no shot unanswered) and the window has run every step
    // it posted: what a test waits for before it looks at the files.
    bool Settled() const;
    const std::atomic<std::int64_t>& UnsavedShots() const { return FUnsaved; }
    // Puts another disk in (the form at start, tests), at any time: the
    // writer takes the disk at the start of each slice, so a slice under
    // way ends on the disk it began with.
    void UseDisk(TAutoSaveDisk disk);

    // How long one slice writes before INDEX follows, and how long after a
    // failure the files that wait are tried again.
    static constexpr std::chrono::milliseconds WriteSlice{100};
    static constexpr std::chrono::milliseconds RetryInterval{2000};

private:
    // A file that is due: a numbered batch, or a rewrite of the fixed file
    // with the history of one start of the buffer (Generation). Shots: the
    // live shots in it.
    // LeftIn: a numbered file that a failed write of it left on the disk,
    // which may hold it, and that file's index.
    struct TDueFile {
        bool Fixed = false;
        std::vector<QString> Lines;
        std::size_t Shots = 0;
        std::uint64_t Generation = 0;
        std::shared_ptr<const TShotsFileSettings> Format;
        QString LeftIn;
        QString LeftIndex;
    };
    // Where numbering goes on: the folder and pattern, the INDEX text the
    // settings file held (or was given) when the next free number was found,
    // and that number.
    struct TIndexMemory {
        QString Folder;
        QString Pattern;
        QString Seen;
        QString Next;
    };
    // Whether INDEX follows the files, or the settings file refused it and
    // the numbering goes on in memory (said once).
    enum class TIndexState { Stored, InMemory };

    // ---- Window's thread
    // FAutoSaveLines' size, at most the largest int32.
    std::int32_t FAutoSaveCount() const;
    // Gives a due file its format (and marks the history a rewrite holds).
    void Prepare(TDueFile& file);
    // Puts a prepared file among the due ones (FMutex held).
    void Push(TDueFile file);
    // Prepare and Push, then wakes the writer.
    void HandOver(TDueFile file);
    // Puts the current history in a rewrite of the fixed file: the lines of
    // the last LOAD, then the buffer, whose live shots it counts.
    void FillWithHistory(TDueFile& file) const;
    // The fixed file's rewrite with the current history.
    TDueFile FixedRewrite() const;
    // A rewrite of the current history still due takes the history as it
    // stands now; false when none is due (FMutex held).
    bool RefreshWaitingRewrite();
    // Hands over what the unfinished batch needs on closing.
    void HandOverUnfinished();
    // "AUTO SAVE: writing <waiting> waiting files before closing", at once.
    void ShowClosingProgress(std::size_t waiting);
    // Runs step on the window's thread unless the saver is gone by then.
    void PostToWindow(std::function<void()> step);

    // ---- Writer thread (FMutex held where said)
    void Run();
    // Writes due files for one slice, oldest first, then INDEX; called and
    // returns with the lock held. shots: the live shots this attempt answers
    // (0 for a retry).
    void WriteSomeFiles(std::unique_lock<std::mutex>& lock, std::size_t shots);
    // Shots in a due file that no file on the disk holds (lock held).
    std::size_t UnsavedIn(const TDueFile& file) const;
    // Write one due file; return its name. told: a report was made. file's
    // LeftIn and LeftIndex follow what a failure left (file is the writer's
    // own copy).
    QString WriteFile(const TAutoSaveDisk& disk, TDueFile& file, const TOutputTarget& target,
                      bool& told);
    QString WriteNumbered(const TAutoSaveDisk& disk, TDueFile& file, const TOutputTarget& target,
                          const QString& extension, bool& told);
    QString FirstIndex(const TOutputTarget& target) const;
    bool AdvanceIndex(const TAutoSaveDisk& disk);
    void SayIndexUnsaved(const QString& lastFile, const std::exception& error);
    void FinishClose(std::unique_lock<std::mutex>& lock, const QString& failure);
    void Status(const QString& text);

    TAutoSaverHost FHost;

    // Window's thread.
    std::vector<QString> FAutoSaveLines;
    std::vector<QString> FLoadedLines;
    // AUT was 1 or more at the last live shot ("AUTO SAVE: off" when not).
    bool FOnAtLastShot = false;
    // FAutoSaveLines' size when the fixed file's rewrite was last handed over.
    std::size_t FRewriteHandedAt = 0;
    // Live shots buffered that no due file holds.
    std::size_t FUnhanded = 0;
    std::uint64_t FGeneration = 0;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);

    // Shared with the writer, under FMutex.
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::shared_ptr<const TAutoSaveDisk> FDisk;
    TState FState = TState::Saving;
    std::deque<TDueFile> FDue;
    std::optional<TDueFile> FInHand;
    // Live shots that met files waiting, since the last attempt.
    std::size_t FShotsUnanswered = 0;
    bool FStop = false;
    bool FBusy = false;  // the writer is inside a slice
    // The fixed file on the disk: its history's generation and live shots.
    std::uint64_t FFixedGeneration = 0;
    std::size_t FFixedShots = 0;
    std::atomic<std::int64_t> FUnsaved{0};
    std::atomic<int> FPosted{0};  // steps posted and not yet run

    // Writer thread only.
    // Shots of the file in hand that its write in place has put in the
    // file so far, counted out of FUnsaved already.
    std::size_t FHeldInHand = 0;
    std::optional<TIndexMemory> FIndex;
    TIndexState FIndexState = TIndexState::Stored;
    QString FToldFailure;  // the failure told last
    TRepeatedReport FReports;

    std::thread FWriter;
};
