#include "platform/core/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "platform/core/Files.h"

EIniFileException::EIniFileException(const QString& fullPath, int error)
    : Exception(QStringLiteral("Unable to write to %1").arg(fullPath) + SystemErrorCause(error)),
      FError(error) {}

qint64 TIniClock::WallNs() const {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    return qint64(clock.tv_sec) * 1000000000 + clock.tv_nsec;
}

qint64 TIniClock::MonotonicNs() const {
    timespec clock{};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    return qint64(clock.tv_sec) * 1000000000 + clock.tv_nsec;
}

// What one reading of the path found.
struct TFileReading {
    bool Exists = false;   // something is at the path
    bool Regular = false;  // a regular file, read whole
    struct stat Stat {};
    std::shared_ptr<const TIniText> Text;
};

namespace {

using TReadingPtr = std::shared_ptr<const TFileReading>;

bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool SameTimes(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

bool ReadAll(int fd, qint64 size, QByteArray& bytes) {
    bytes.clear();
    // Room for a written line, so that a change is made in place.
    bytes.reserve(qsizetype(size) + 4096);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        bytes.append(buffer, n);
    }
}

// True when the open file holds exactly `bytes`; compared piece by piece,
// so that checking a large file costs no memory.
bool SameContent(int fd, const QByteArray& bytes) {
    static thread_local std::vector<char> buffer(1 << 20);
    qint64 done = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return done == bytes.size();
        if (done + n > bytes.size() ||
            std::memcmp(buffer.data(), bytes.constData() + done, size_t(n)) != 0)
            return false;
        done += n;
    }
}

// What is at the path now. Whole means: the open file's identity, size and
// times are the same before and after its bytes were read, and the bytes
// read are as many as its size. Known means the file is `known` (with the
// same stat, and the same bytes unless `trusted`), not read into memory
// again. Only a regular file is opened, without waiting (a named pipe in
// its place cannot hang the program).
struct TReading {
    enum TKind { Missing, Other, Unreadable, Cut, Whole, Known } Kind = Missing;
    struct stat Stat {};
    QByteArray Bytes;
};

TReading ReadNow(const QByteArray& path, const TFileReading* known, bool trusted) {
    TReading r;
    if (::stat(path.constData(), &r.Stat) != 0) {
        r.Kind = errno == ENOENT || errno == ENOTDIR ? TReading::Missing : TReading::Unreadable;
        if (known && !known->Exists && r.Kind == TReading::Missing) r.Kind = TReading::Known;
        return r;
    }
    const bool sameStat = known && known->Exists && SameStat(known->Stat, r.Stat);
    if (!S_ISREG(r.Stat.st_mode)) {
        r.Kind = sameStat && !known->Regular ? TReading::Known : TReading::Other;
        return r;
    }
    if (sameStat && known->Regular && trusted) {
        r.Kind = TReading::Known;
        return r;
    }
    const TFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat before {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &before) != 0) {
        r.Kind = sameStat && !known->Regular ? TReading::Known : TReading::Unreadable;
        return r;
    }
    r.Stat = before;
    if (!S_ISREG(before.st_mode)) {
        r.Kind = TReading::Other;
        return r;
    }
    // A file changed moments ago: the kept bytes tell whether it is still
    // the one read, without reading it into memory again.
    const bool same = known && known->Regular && SameStat(known->Stat, before) &&
                      SameContent(fd.Get(), known->Text->Bytes());
    if (!same && !ReadAll(fd.Get(), before.st_size, r.Bytes)) {
        r.Kind = TReading::Unreadable;
        return r;
    }
    struct stat after {};
    const bool whole = ::fstat(fd.Get(), &after) == 0 && SameStat(before, after) &&
                       (same || r.Bytes.size() == before.st_size);
    r.Kind = !whole ? TReading::Cut : same ? TReading::Known : TReading::Whole;
    if (same) r.Bytes.clear();
    return r;
}

TReadingPtr MakeReading(bool exists, bool regular, const struct stat& st, QByteArray bytes) {
    auto reading = std::make_shared<TFileReading>();
    reading->Exists = exists;
    reading->Regular = regular;
    reading->Stat = st;
    reading->Text = std::make_shared<const TIniText>(std::move(bytes), exists);
    return reading;
}

const TReadingPtr& NothingThere() {
    static const TReadingPtr nothing = MakeReading(false, false, {}, {});
    return nothing;
}

bool SameReading(const TFileReading& a, const TFileReading& b) {
    if (a.Exists != b.Exists || a.Regular != b.Regular) return false;
    if (!a.Exists) return true;
    return SameStat(a.Stat, b.Stat) && a.Text->Bytes() == b.Text->Bytes();
}

qint64 ModifiedNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Reads the path: the reading, or null when the file changed while it was
// read (being written this moment).
TReadingPtr ReadPath(const QString& fileName, const TFileReading* known, bool trusted,
                     const TReadingPtr& knownPtr) {
    const QByteArray path = QFile::encodeName(fileName);
    TReading r = ReadNow(path, known, trusted);
    switch (r.Kind) {
        case TReading::Cut:
            return nullptr;
        case TReading::Known:
            return knownPtr;
        case TReading::Whole:
            return MakeReading(true, true, r.Stat, std::move(r.Bytes));
        case TReading::Missing:
            return NothingThere();
        case TReading::Other:
        case TReading::Unreadable:
            return MakeReading(true, false, r.Stat, {});
    }
    return nullptr;
}

[[noreturn]] void Refuse(const QString& fileName, int error) {
    throw EIniFileException(QFileInfo(fileName).absoluteFilePath(), error);
}

// The file a write has to replace: a symbolic link is followed, so the link
// itself stays in place.
QString WriteTarget(const QString& fileName) {
    QFileInfo info(fileName);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

// Writes the whole file through WriteFileReplacingIf, so that readers and a
// crash see either the old or the new file, and only while the file is the
// one read (`read`, null when there was none): false when it changed
// meanwhile. The settings file is stricter than the shot files: a file
// without any write permission is never replaced, also when running as root.
bool SaveBytes(const QString& fileName, const QByteArray& bytes, const TFileReading* read) {
    const QString target = WriteTarget(fileName);
    const QByteArray targetName = QFile::encodeName(target);

    struct stat old {};
    if (::stat(targetName.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) Refuse(fileName, EISDIR);
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Refuse(fileName, EACCES);
        if (::access(targetName.constData(), W_OK) != 0) Refuse(fileName, errno);
    } else if (errno != ENOENT) {
        Refuse(fileName, errno);
    }
    const auto unchanged = [&] {
        struct stat now {};
        if (::stat(targetName.constData(), &now) != 0) return !read && errno == ENOENT;
        return read && SameStat(now, read->Stat);
    };
    try {
        return WriteFileReplacingIf(target, bytes, unchanged);
    } catch (const ESysError& e) {
        Refuse(fileName, e.Error());
    }
}

// How long a file cut short must stand unchanged before it counts as the
// user's: an editor's save can stall that long half-way on a busy machine.
constexpr qint64 CutRestNs = 10'000'000'000;

// A wanted value's key: section and key, or the section alone for an erase.
QString WantedKey(const TIniEdit& edit) {
    const QString section = edit.Section.trimmed().toCaseFolded();
    return edit.Key ? section + u'\n' + edit.Key->trimmed().toCaseFolded() : section;
}

std::mutex StoresMutex;
std::unordered_map<std::u16string, std::shared_ptr<TIniFileStore>>& Stores() {
    static std::unordered_map<std::u16string, std::shared_ptr<TIniFileStore>> stores;
    return stores;
}

}  // namespace

// What this program wants written for one key (or one section erased), and
// what the file held when it decided so.
struct TIniFileStore::TWanted {
    QString Key;  // WantedKey
    TIniEdit Edit;
    std::optional<QString> Seen;
};

TIniFileStore::TIniFileStore(QString fileName, std::shared_ptr<const TIniClock> clock)
    : FFileName(std::move(fileName)), FClock(std::move(clock)) {}

TIniFileStore::~TIniFileStore() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    if (FWriter.joinable()) FWriter.join();
}

namespace {

// The clocks the process's stores share: the system's, or those put in
// their place (TIniFileStore::UseSharedClock).
class TSharedClock : public TIniClock {
public:
    qint64 WallNs() const override { return Current()->WallNs(); }
    qint64 MonotonicNs() const override { return Current()->MonotonicNs(); }

    void Use(std::shared_ptr<const TIniClock> clock) {
        std::lock_guard<std::mutex> lock(FMutex);
        FClock = clock ? std::move(clock) : FSystem;
    }

private:
    std::shared_ptr<const TIniClock> Current() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FClock;
    }

    mutable std::mutex FMutex;
    const std::shared_ptr<const TIniClock> FSystem = std::make_shared<const TIniClock>();
    std::shared_ptr<const TIniClock> FClock = FSystem;
};

const std::shared_ptr<TSharedClock>& SharedClock() {
    static const auto clock = std::make_shared<TSharedClock>();
    return clock;
}

}  // namespace

void TIniFileStore::UseSharedClock(std::shared_ptr<const TIniClock> clock) {
    SharedClock()->Use(std::move(clock));
}

std::shared_ptr<TIniFileStore> TIniFileStore::For(const QString& fileName) {
    const std::shared_ptr<const TIniClock> clock = SharedClock();
    const std::u16string key = fileName.toStdU16String();
    std::lock_guard<std::mutex> lock(StoresMutex);
    auto& stores = Stores();
    const auto it = stores.find(key);
    if (it != stores.end()) return it->second;
    // Stores no one uses now and with nothing to write are forgotten once
    // there are many; the program itself uses one.
    if (stores.size() >= 64) {
        for (auto at = stores.begin(); at != stores.end();) {
            if (at->second.use_count() == 1 && !at->second->Waiting())
                at = stores.erase(at);
            else
                ++at;
        }
    }
    auto store = std::make_shared<TIniFileStore>(fileName, clock);
    stores.emplace(key, store);
    return store;
}

qint64 TIniFileStore::StepNs(const TReading& reading) const {
    return reading.Stat.st_mtim.tv_nsec == 0 ? 2000000000 : 100000000;
}

// See "At rest" in the header. Called with FMutex held.
bool TIniFileStore::AtRest(const TReading& reading) const {
    if (!reading.Exists || !reading.Regular) return true;
    if (FWritten && FLast.get() == &reading) return true;
    const qint64 step = StepNs(reading);
    const qint64 age = FClock->WallNs() - ModifiedNs(reading.Stat);
    if (age > 2 * step) return true;
    if (age >= -2 * step) return false;
    return !FChangedAt || FClock->MonotonicNs() - *FChangedAt > 2 * step;
}

// A reading judged (FMutex held): what the reads answer from now.
TReadingPtr TIniFileStore::Judge(const TReadingPtr& now) {
    if (FLast && (FLast == now || SameReading(*FLast, *now))) {
        FHeld.reset();
        if (!FTrusted && AtRest(*FLast)) FTrusted = true;
        return FLast;
    }
    if (FLast) {
        // An editor that saves in place empties the file and writes it
        // again moments later: a reading in between is whole by its stat
        // and cut all the same. It is held back while the file may still be
        // being written, and taken once it has stood unchanged for
        // CutRestNs. Two time steps say when one write has ended, not when
        // an editor's save has: on a busy machine its save can stall for
        // far longer between the cut and the rest, and a cut taken then
        // reads every key it lost as its default (automatic saving off
        // without AUT, files in the default folder without Folder).
        const qint64 monotonic = FClock->MonotonicNs();
        if (!FHeld || !SameReading(*FHeld, *now)) {
            FHeld = now;
            FHeldSince = monotonic;
        }
        if (LooksCut(*FLast->Text, *now->Text)) {
            if (!now->Exists) return FLast;
            const bool sameTimes = FLast->Regular && SameTimes(FLast->Stat, now->Stat);
            const qint64 step = StepNs(*now);
            const qint64 age = FClock->WallNs() - ModifiedNs(now->Stat);
            const qint64 rest = std::max(2 * step, CutRestNs);
            const bool timesAtRest = age > rest && !sameTimes;
            if (now->Regular && !timesAtRest && monotonic - FHeldSince <= rest) return FLast;
        }
        FChangedAt = monotonic;
    }
    FHeld.reset();
    FLast = now;
    FWritten = false;
    FView.reset();
    FTrusted = AtRest(*now);
    DropOvertaken(*now);
    return FLast;
}

// A refused write changes nothing: the reads answer what the file holds,
// and what this program wanted written is told to its caller. Called with
// FMutex held.
void TIniFileStore::DropWanted() {
    FWanted.clear();
    FView.reset();
}

// A wanted value whose key someone else changed since this program decided
// on it goes: the later value wins. Called with FMutex held.
void TIniFileStore::DropOvertaken(const TReading& reading) {
    const auto overtaken = [&](const TWanted& wanted) {
        if (!wanted.Edit.Key) return false;
        return reading.Text->Value(wanted.Edit.Section, *wanted.Edit.Key) != wanted.Seen;
    };
    const auto end = std::remove_if(FWanted.begin(), FWanted.end(), overtaken);
    if (end != FWanted.end()) {
        FWanted.erase(end, FWanted.end());
        FView.reset();
    }
}

// Reads the path and judges what it holds. A file that changes while it
// is read is read again; one that keeps changing answers from the last
// reading, or as nothing.
TReadingPtr TIniFileStore::Look(TReadingPtr* there) {
    for (int attempt = 0;; ++attempt) {
        TReadingPtr known;
        bool trusted = false;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            known = FLast;
            trusted = FTrusted;
        }
        const TReadingPtr now = ReadPath(FFileName, known.get(), trusted, known);
        std::lock_guard<std::mutex> lock(FMutex);
        // Another thread took a reading meanwhile: judge against that one.
        if ((!now || FLast != known) && attempt < 3) continue;
        if (there) *there = now;
        if (!now) return FLast ? FLast : NothingThere();
        return Judge(now);
    }
}

std::shared_ptr<const TIniText> TIniFileStore::Read() {
    const TReadingPtr reading = Look();
    std::lock_guard<std::mutex> lock(FMutex);
    if (FWanted.empty() || reading != FLast) return reading->Text;
    if (!FView) {
        auto view = std::make_shared<TIniText>(*reading->Text);
        for (const TWanted& wanted : FWanted) view->Apply(wanted.Edit);
        FView = view;
    }
    return FView;
}

bool TIniFileStore::Waiting() {
    std::lock_guard<std::mutex> lock(FMutex);
    return !FWanted.empty();
}

bool TIniFileStore::Update(const TIniFileChange& change, bool putOff) {
    std::lock_guard<std::mutex> writing(FWriteMutex);
    // The change is judged against the file as a write will meet it: a file
    // gone since the last reading is nothing (the reads hold the reading
    // back, an editor may be making it again), not that reading.
    TReadingPtr there;
    Look(&there);
    std::shared_ptr<const TIniText> before;
    TReadingPtr base;
    if (there && !there->Exists) {
        base = NothingThere();
        auto view = std::make_shared<TIniText>(*base->Text);
        std::lock_guard<std::mutex> lock(FMutex);
        for (const TWanted& wanted : FWanted) view->Apply(wanted.Edit);
        before = view;
    } else {
        before = Read();
        std::lock_guard<std::mutex> lock(FMutex);
        base = FLast ? FLast : NothingThere();
    }
    TIniText after = *before;
    const size_t madeBefore = after.Edits().size();
    change(after);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        const TIniText& file = *base->Text;
        for (size_t i = madeBefore; i < after.Edits().size(); ++i) {
            const TIniEdit& edit = after.Edits()[i];
            // The last state of the key is what counts.
            TIniEdit wanted = edit;
            if (edit.Key) {
                wanted.Value = after.Value(edit.Section, *edit.Key);
                // Nothing to change where the text holds it as it would be
                // written (a value wanted before included).
                if (wanted.Value ? before->Holds(edit.Section, *edit.Key, *wanted.Value)
                                 : !before->ValueExists(edit.Section, *edit.Key))
                    continue;
            } else if (!before->SectionExists(edit.Section)) {
                continue;
            }
            const QString key = WantedKey(wanted);
            if (!edit.Key) {
                // Values wanted in the section go with it.
                const QString prefix = key + u'\n';
                FWanted.erase(std::remove_if(FWanted.begin(), FWanted.end(),
                                             [&](const TWanted& w) {
                                                 return w.Key == key || w.Key.startsWith(prefix);
                                             }),
                              FWanted.end());
            }
            const auto it = std::find_if(FWanted.begin(), FWanted.end(),
                                         [&](const TWanted& w) { return w.Key == key; });
            if (it != FWanted.end()) {
                it->Edit = wanted;
            } else {
                const std::optional<QString> seen =
                    edit.Key ? file.Value(edit.Section, *edit.Key) : std::nullopt;
                FWanted.push_back({key, wanted, seen});
            }
            FView.reset();
        }
        if (FWanted.empty()) return true;
    }
    if (WriteWanted() == TOutcome::Written) return true;
    if (!putOff) {
        throw EIniFileException(QFileInfo(FFileName).absoluteFilePath(), EAGAIN);
    }
    StartWriter();
    return false;
}

bool TIniFileStore::WriteWaiting() {
    std::lock_guard<std::mutex> writing(FWriteMutex);
    return WriteWanted() == TOutcome::Written;
}

// Lays the wanted values into the file as it is now and replaces it once,
// when it is at rest. FWriteMutex held.
TIniFileStore::TOutcome TIniFileStore::WriteWanted() {
    for (int attempt = 0; attempt < 4; ++attempt) {
        TReadingPtr there;
        TReadingPtr reading = Look(&there);
        std::vector<TWanted> wanted;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FWanted.empty()) return TOutcome::Written;
            if (there && there->Exists && !there->Regular) {
                DropWanted();
                Refuse(FFileName, S_ISDIR(there->Stat.st_mode) ? EISDIR : EIO);
            }
            if (there && !there->Exists) {
                // A file gone is held back for the reads (an editor may be
                // making it again), but a write may make it: there is
                // nothing to cut, and an editor that makes it afterwards
                // keeps its own.
                reading = NothingThere();
            } else if (reading != there || !AtRest(*reading)) {
                return TOutcome::NotAtRest;
            }
            wanted = FWanted;
        }
        TIniText text = *reading->Text;
        for (const TWanted& w : wanted) text.Apply(w.Edit);
        const QByteArray bytes = text.Bytes();
        const bool same = bytes == reading->Text->Bytes() && (reading->Exists || bytes.isEmpty());
        if (!same) {
            bool saved = false;
            try {
                saved = SaveBytes(FFileName, bytes, reading->Exists ? reading.get() : nullptr);
            } catch (const EIniFileException&) {
                std::lock_guard<std::mutex> lock(FMutex);
                DropWanted();
                throw;
            }
            if (!saved) continue;
        }
        // Known from now on as this program's own write.
        TReadingPtr written;
        if (!same) {
            struct stat st {};
            if (::stat(QFile::encodeName(FFileName).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_size == bytes.size())
                written = MakeReading(true, true, st, bytes);
        }
        std::lock_guard<std::mutex> lock(FMutex);
        if (!same) {
            // A file another program changed between the rename and the
            // stat is judged against the bytes written, never against
            // nothing (which would take the next reading however cut).
            FLast = written ? written : MakeReading(true, true, {}, bytes);
            FWritten = written != nullptr;
            FTrusted = FWritten;
            FHeld.reset();
        }
        // Only what was written leaves; a value wanted meanwhile stays.
        for (const TWanted& w : wanted) {
            const auto it = std::find_if(FWanted.begin(), FWanted.end(), [&](const TWanted& x) {
                return x.Key == w.Key && x.Edit.Value == w.Edit.Value;
            });
            if (it != FWanted.end()) FWanted.erase(it);
        }
        FView.reset();
        if (FWanted.empty()) return TOutcome::Written;
    }
    return TOutcome::NotAtRest;
}

void TIniFileStore::StartWriter() {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FWriterRunning) {
        FWake.notify_all();
        return;
    }
    if (FWriter.joinable()) {
        // It has ended (it clears the flag last).
        lock.unlock();
        FWriter.join();
        lock.lock();
        if (FWriterRunning) return;
    }
    FWriterRunning = true;
    FWriter = std::thread([this] { RunWriter(); });
}

// The writer: makes the waiting values as soon as the file comes to rest,
// without anyone's next write to carry them. It ends when none wait, or
// when the file refuses them (the next Update tries again).
void TIniFileStore::RunWriter() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        qint64 step = 100000000;
        if (FLast && FLast->Exists) step = StepNs(*FLast);
        FWake.wait_for(lock, std::chrono::nanoseconds(std::max<qint64>(step / 4, 20000000)));
        if (FStop || FWanted.empty()) break;
        lock.unlock();
        try {
            std::lock_guard<std::mutex> writing(FWriteMutex);
            WriteWanted();
        } catch (...) {
            // Refused: what waited is dropped (WriteWanted).
        }
        lock.lock();
        if (FStop || FWanted.empty()) break;
    }
    FWriterRunning = false;
}

// ---- TIniFile

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

std::shared_ptr<const TIniText> TIniFile::Text() const {
    return TIniFileStore::For(FFileName)->Read();
}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& def) const {
    return Text()->ReadString(section, ident, def);
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    return Text()->ReadInteger(section, ident, def);
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return Text()->ReadBool(section, ident, def);
}

bool TIniFile::SectionExists(const QString& section) const {
    return Text()->SectionExists(section);
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    return Text()->ValueExists(section, ident);
}

QStringList TIniFile::ReadSection(const QString& section) const {
    return Text()->ReadSection(section);
}

QStringList TIniFile::ReadSections() const {
    return Text()->ReadSections();
}

bool TIniFile::Update(const TIniFileChange& change, bool putOff) {
    return TIniFileStore::For(FFileName)->Update(change, putOff);
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    Update([&](TIniText& text) { text.WriteString(section, ident, value); });
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, IniText(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, IniText(value));
}

void TIniFile::WriteFloat(const QString& section, const QString& ident, double value) {
    WriteString(section, ident, IniText(value));
}

void TIniFile::DeleteKey(const QString& section, const QString& ident) {
    Update([&](TIniText& text) { text.DeleteKey(section, ident); });
}

void TIniFile::EraseSection(const QString& section) {
    Update([&](TIniText& text) { text.EraseSection(section); });
}

// ---- TIniFileSnapshot

TIniFileSnapshot::TIniFileSnapshot(const QString& fileName) : FFileName(fileName) {}

bool TIniFileSnapshot::Refresh() {
    const std::shared_ptr<const TIniText> text = TIniFileStore::For(FFileName)->Read();
    std::lock_guard<std::mutex> lock(FMutex);
    const bool changed = text != FText;
    FText = text;
    return changed;
}

std::shared_ptr<const TIniText> TIniFileSnapshot::Text() const {
    static const auto nothing = std::make_shared<const TIniText>();
    std::lock_guard<std::mutex> lock(FMutex);
    return FText ? FText : nothing;
}

bool TIniFileSnapshot::Exists() const {
    return Text()->Exists();
}

QString TIniFileSnapshot::ReadString(const QString& section, const QString& ident,
                                     const QString& def) const {
    return Text()->ReadString(section, ident, def);
}

int TIniFileSnapshot::ReadInteger(const QString& section, const QString& ident, int def) const {
    return Text()->ReadInteger(section, ident, def);
}

bool TIniFileSnapshot::ReadBool(const QString& section, const QString& ident, bool def) const {
    return Text()->ReadBool(section, ident, def);
}

bool TIniFileSnapshot::ValueExists(const QString& section, const QString& ident) const {
    return Text()->ValueExists(section, ident);
}
