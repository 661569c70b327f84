#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/core/Exception.h"
#include "platform/core/IniText.h"

// A write to the settings file that did not reach the disk. The message is
// "Unable to write to <full path> (<cause>)", the cause being the system's
// description of Error(), the error number of the call that failed (a
// read-only file counts as EACCES).
class EIniFileException : public Exception {
public:
    EIniFileException(const QString& fullPath, int error);
    int Error() const { return FError; }

private:
    int FError;
};

// The clocks a file store judges file times by: the wall clock (the one
// file times share) and a clock that only runs forward (for how long the
// store itself has seen a file unchanged).
class TIniClock {
public:
    virtual ~TIniClock() = default;
    virtual qint64 WallNs() const;
    virtual qint64 MonotonicNs() const;
};

// A change of a settings file made as one write: it reads and changes the
// text (TIniText). It runs once, on what the reads answer now.
using TIniFileChange = std::function<void(TIniText&)>;

// What one reading of a settings file found (IniFile.cpp).
struct TFileReading;

// One settings file on disk: it reads the file whole, judges the reading,
// and replaces the file whole.
//
// Reading:
// - Reads answer from the last whole reading taken (the open file's
//   identity, size and times the same before and after its bytes were read,
//   the bytes as many as its size), with the writes this program has still
//   to make laid over it. While the file keeps its identity, size and times
//   and is at rest, a read costs one stat.
// - A file an editor is saving in place (emptied, then written) can be
//   whole and still cut, and its save can stall half-way for seconds on a
//   busy machine. A reading that lost what a cut loses (LooksCut) is not
//   taken until it has stood unchanged for ten seconds, by its time or by
//   the store's clock, and reads go on answering from the last reading;
//   after this program's own write it is judged against the bytes written. Nothing at the path
//   after a file is never taken for the reads (an editor may be making it again).
//
// At rest. A file is being written while its modification time lies within
// two time steps of the wall clock, either side: the time step is two
// seconds where the file system keeps no fractions of a second (FAT), else
// a tenth of one. A time further ahead is the clocks' disagreement (a clock
// set back, a server or a stick that keeps another time), not a writer at
// work: such a file is at rest unless the store saw it change within the
// last two steps of its own clock. A reading of this program's own write is
// at rest, and so is no file at all.
//
// Writing:
// - Update runs a change on what the reads answer and keeps, per key, the
//   value this program wants written and the value the file held when it
//   decided so. A change that leaves every value as the reads have it
//   writes nothing.
// - The wanted values go into the file at once when it is at rest: the file
//   is read whole, the values laid in, and the file replaced once through
//   WriteFileReplacingIf (a temporary file in the same folder, a sync, a
//   rename and a sync of the folder), keeping its permissions and owner,
//   and only while it is still the file read. Otherwise they wait, and the
//   store's own writer thread makes them as soon as the file comes to rest.
// - A wanted value is dropped when a reading shows the key changed by
//   someone else since this program decided on it: another program's later
//   value wins.
// - A refused write (missing or unwritable folder, read-only file or
//   medium, disk error, something other than a file at the path) raises
//   EIniFileException from Update and changes nothing: the values it meant
//   to write are dropped and the reads answer what the file holds (the
//   caller keeps its own values in memory). A file without any write
//   permission bit is never replaced, also for root. A symbolic link is
//   written through to its target.
// - Thread-safe: writes are made one at a time.
class TIniFileStore {
public:
    TIniFileStore(QString fileName, std::shared_ptr<const TIniClock> clock);
    ~TIniFileStore();
    TIniFileStore(const TIniFileStore&) = delete;
    TIniFileStore& operator=(const TIniFileStore&) = delete;

    // The store of a path (as named) for the whole process, on the clocks
    // the process's stores share (the system's, see UseSharedClock).
    static std::shared_ptr<TIniFileStore> For(const QString& fileName);
    // Puts `clock` in place of the clocks the process's stores (For) share,
    // at once for every one of them; null puts the system's back.
    static void UseSharedClock(std::shared_ptr<const TIniClock> clock);

    const QString& FileName() const { return FFileName; }

    // What the reads answer now.
    std::shared_ptr<const TIniText> Read();

    // Runs the change (see Writing). True when the file holds every wanted
    // value on return; false when they wait for the file to come to rest.
    // With putOff false a file not at rest refuses instead (EAGAIN).
    bool Update(const TIniFileChange& change, bool putOff = true);

    // True while values wait to be written.
    bool Waiting();
    // Makes the waiting values when the file is at rest: true when none
    // wait on return. Raises as Update does.
    bool WriteWaiting();

private:
    using TReading = struct TFileReading;
    struct TWanted;
    enum class TOutcome { Written, NotAtRest };

    // What the reads answer from now; `there`, when given, gets what is at
    // the path (null when it would not hold still).
    std::shared_ptr<const TReading> Look(std::shared_ptr<const TReading>* there = nullptr);
    std::shared_ptr<const TReading> Judge(const std::shared_ptr<const TReading>& now);
    bool AtRest(const TReading& reading) const;
    qint64 StepNs(const TReading& reading) const;
    TOutcome WriteWanted();
    void DropOvertaken(const TReading& reading);
    void DropWanted();
    void StartWriter();
    void RunWriter();

    const QString FFileName;
    const std::shared_ptr<const TIniClock> FClock;

    std::mutex FWriteMutex;  // one write at a time
    std::mutex FMutex;       // guards what follows
    std::shared_ptr<const TReading> FLast;
    bool FTrusted = false;  // FLast is known by its stat alone
    bool FWritten = false;  // FLast is this program's own write
    // When the store saw the file change, on the forward clock; none for the
    // first reading.
    std::optional<qint64> FChangedAt;
    // A reading not taken (it looked cut), and since when it has stood.
    std::shared_ptr<const TReading> FHeld;
    qint64 FHeldSince = 0;
    std::vector<TWanted> FWanted;
    std::shared_ptr<const TIniText> FView;  // FLast with the wanted values, once asked for

    std::condition_variable FWake;
    std::thread FWriter;
    bool FWriterRunning = false;
    bool FStop = false;
};

// A settings file by its path, for one access: creating the object touches
// no file; its reads and writes go through the path's store
// (TIniFileStore::For).
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return FFileName; }

    // What the reads answer now, for many reads of one moment.
    std::shared_ptr<const TIniText> Text() const;

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;

    // TIniFileStore::Update.
    bool Update(const TIniFileChange& change, bool putOff = true);

    // One key each, through Update.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    void WriteFloat(const QString& section, const QString& ident, double value);
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);

private:
    QString FFileName;
};

// A settings file read once and kept, for reads that come often (at every
// shot): its reads answer from memory and touch no file.
//
// - Creating an object touches no file; until the first Refresh every read
//   gives its default.
// - Refresh takes what the path's store answers now (one stat while the
//   file is at rest and unchanged), so a file read cut leaves the copy as it
//   was.
// - Thread-safe.
class TIniFileSnapshot {
public:
    explicit TIniFileSnapshot(const QString& fileName);

    // True when the copy changed (the first Refresh always counts).
    bool Refresh();
    // True when something existed at the path at the last Refresh.
    bool Exists() const;

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    bool ValueExists(const QString& section, const QString& ident) const;

private:
    std::shared_ptr<const TIniText> Text() const;

    QString FFileName;
    mutable std::mutex FMutex;
    std::shared_ptr<const TIniText> FText;  // null until the first Refresh
};
