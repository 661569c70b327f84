#include "platform/core/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include "platform/core/Files.h"

EIniFileException::EIniFileException(const QString& fullPath, int error)
    : Exception(QStringLiteral("Unable to write to %1").arg(fullPath) + SystemErrorCause(error)),
      FError(error) {}

bool TryStrToInt(const QString& text, int& value) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    }
    if (i >= n) return false;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * base + digit;
        // Stop early so that a long run of digits cannot overflow qint64.
        if (magnitude > qint64(INT_MAX) + 1) return false;
    }
    const qint64 signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
    value = int(signedValue);
    return true;
}

namespace {

enum class TLineKind { Other, Section, Key };

struct TLineInfo {
    TLineKind Kind = TLineKind::Other;
    QString Name;  // section or key name, trimmed
    QString Value;
};

const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool IsQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// A value wrapped in one pair of matching quotes reads without them, as
// settings files written elsewhere expect; the writer adds such a pair
// exactly when the reader would otherwise change the value.
QString Unquote(const QString& value) {
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

bool NeedsQuotes(const QString& value) {
    if (value.isEmpty()) return false;
    if (value.front().isSpace() || value.back().isSpace()) return true;
    return value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
}

// A line is a section header when it is "[name]" and nothing else (a
// comment may follow), with no "=" inside the brackets. Every line with a
// named "=" is a key, also one whose name begins with "[": a written key
// never turns into a header, whatever its name or value.
TLineInfo Classify(const QByteArray& raw) {
    TLineInfo info;
    // Only the file's first bytes can be a byte-order mark (the readers skip
    // them); a U+FEFF at the start of a line is part of the name there.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString line = QString(decoder(raw)).trimmed();
    const qsizetype eq = line.indexOf(u'=');
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        if (close > 0 && (eq < 0 || eq > close)) {
            const QString rest = line.mid(close + 1).trimmed();
            if (rest.isEmpty() || (eq < 0 && rest.startsWith(u';'))) {
                info.Kind = TLineKind::Section;
                info.Name = line.mid(1, close - 1).trimmed();
                return info;
            }
        }
    }
    if (line.startsWith(u';')) return info;
    if (eq <= 0) return info;
    info.Name = line.left(eq).trimmed();
    if (info.Name.isEmpty()) return info;
    info.Kind = TLineKind::Key;
    info.Value = Unquote(line.mid(eq + 1).trimmed());
    return info;
}

// A name or value must stay on its own line.
QString OneLine(QString s) {
    for (QChar& c : s) {
        if (c == u'\r' || c == u'\n' || c == u'\0') c = u' ';
    }
    return s;
}

// A section or key name as the file holds it after a write.
QString CleanName(const QString& name) {
    return OneLine(name).trimmed();
}

// `wanted` is a caller's name, cleaned as a write would clean it.
bool SameName(const QString& inFile, const QString& wanted) {
    return inFile.compare(CleanName(wanted), Qt::CaseInsensitive) == 0;
}

// The form under which names are looked up: equal for names that match
// without regard to case.
QString NameKey(const QString& name) {
    return name.toCaseFolded();
}

// ---- The index of a file
//
// Only the first copy of a section and the first line of a key in it count,
// so that is all the index keeps: where each such key line is, where a new
// key of the section goes, and the section names. Values are taken from the
// line itself when asked for, so a file of any size costs memory only for
// its distinct keys, and comments, repeated keys and later copies of a
// section cost nothing.

struct TKeyLine {
    qint64 Start = 0;  // the line, without its line ending
    qint64 End = 0;
};

struct TSectionIndex {
    QString Name;  // as the file spells it
    QHash<QString, TKeyLine> Keys;
    std::vector<TKeyLine> Order;  // the key lines, in file order
    qint64 InsertAt = 0;          // after the last key line of the first copy, or its header
};

struct TIndex {
    QByteArray Eol = "\n";  // the first line ending of the file
    std::vector<TSectionIndex> Sections;
    QHash<QString, int> SectionAt;
};

using TIndexPtr = std::shared_ptr<const TIndex>;

bool IsAsciiBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One line of the bytes that begins at a position: End is where its text
// ends (before CR LF or LF), Next where the next line begins (its line end
// lies between the two), First its first byte after ASCII blanks (End for a
// blank line).
struct TRawLine {
    qsizetype End;
    qsizetype Next;
    qsizetype First;
};

TRawLine RawLineAt(const char* data, qsizetype pos, qsizetype size) {
    TRawLine line{size, size, pos};
    const auto* lf = static_cast<const char*>(std::memchr(data + pos, '\n', size_t(size - pos)));
    if (lf) {
        line.End = lf - data;
        line.Next = line.End + 1;
        if (line.End > pos && data[line.End - 1] == '\r') --line.End;
    }
    while (line.First < line.End && IsAsciiBlank(data[line.First])) ++line.First;
    return line;
}

TIndexPtr BuildIndex(const QByteArray& bytes) {
    auto index = std::make_shared<TIndex>();
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    bool eolKnown = false;
    int current = -1;  // the first copy of a section being read, or -1
    // Raw key names already taken in the current first copy: a repeated
    // key, the usual bulk of a huge file, is passed over without decoding.
    QSet<QByteArray> seen;

    const auto addKey = [&](const TLineInfo& info, qsizetype start, qsizetype end) {
        TSectionIndex& section = index->Sections[size_t(current)];
        const QString key = NameKey(info.Name);
        if (section.Keys.contains(key)) return;
        section.Keys.insert(key, TKeyLine{start, end});
        section.Order.push_back(TKeyLine{start, end});
    };

    while (pos < size) {
        const TRawLine line = RawLineAt(data, pos, size);
        const qsizetype end = line.End;
        const qsizetype next = line.Next;
        const qsizetype p = line.First;
        if (!eolKnown && next > end) {
            index->Eol = QByteArray(data + end, next - end);
            eolKnown = true;
        }
        const auto first = p < end ? static_cast<unsigned char>(data[p]) : 0;
        if (p == end || first == ';') {
            pos = next;
            continue;
        }
        if (first == '[' || first >= 0x80) {
            // Could be a header (also one after blanks outside ASCII):
            // the full rules decide.
            const TLineInfo info = Classify(QByteArray::fromRawData(data + pos, end - pos));
            if (info.Kind == TLineKind::Section) {
                const QString key = NameKey(info.Name);
                seen.clear();
                if (index->SectionAt.contains(key)) {
                    current = -1;
                } else {
                    current = int(index->Sections.size());
                    index->SectionAt.insert(key, current);
                    TSectionIndex section;
                    section.Name = info.Name;
                    section.InsertAt = next;
                    index->Sections.push_back(std::move(section));
                }
            } else if (info.Kind == TLineKind::Key && current >= 0) {
                index->Sections[size_t(current)].InsertAt = next;
                addKey(info, pos, end);
            }
            pos = next;
            continue;
        }
        // Any other line with a named "=" is a key; outside a first copy it
        // counts for nothing.
        const auto* eq = static_cast<const char*>(std::memchr(data + p, '=', size_t(end - p)));
        if (current < 0 || !eq || eq == data + p) {
            pos = next;
            continue;
        }
        index->Sections[size_t(current)].InsertAt = next;
        const QByteArray raw = QByteArray::fromRawData(data + p, eq - (data + p));
        if (!seen.contains(raw)) {
            seen.insert(QByteArray(raw.constData(), raw.size()));
            addKey(Classify(QByteArray::fromRawData(data + pos, end - pos)), pos, end);
        }
        pos = next;
    }
    return index;
}

const TSectionIndex* FindSectionIndex(const TIndex& index, const QString& section) {
    const auto it = index.SectionAt.constFind(NameKey(CleanName(section)));
    return it == index.SectionAt.cend() ? nullptr : &index.Sections[size_t(*it)];
}

const TKeyLine* FindKeyLine(const TIndex& index, const QString& section, const QString& ident) {
    const TSectionIndex* s = FindSectionIndex(index, section);
    if (!s) return nullptr;
    const auto it = s->Keys.constFind(NameKey(CleanName(ident)));
    return it == s->Keys.cend() ? nullptr : &*it;
}
// ---- Clocks
//
// File times are compared with the wall clock, the only one they share;
// every wait, and every "the same bytes for so long", is measured on the
// steady clock, which a clock set back or forward does not move.

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

}  // namespace

struct TIniFileClocks {
    static std::mutex Mutex;
    static TIniFileTestClock* Test;

    static qint64 WallNs() {
        qint64 offset = 0;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Test) offset = qint64(Test->FWallOffset.count());
        }
        timespec clock{};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        return qint64(clock.tv_sec) * 1000000000 + clock.tv_nsec + offset;
    }
    static Steady::time_point SteadyNow() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Test) return Test->FSteady;
        }
        return Steady::now();
    }
    // A pause while waiting for a file to settle.
    static void Pause(std::chrono::nanoseconds pause) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Test) {
                Test->FSteady += pause;
                return;
            }
        }
        std::this_thread::sleep_for(pause);
    }
};

std::mutex TIniFileClocks::Mutex;
TIniFileTestClock* TIniFileClocks::Test = nullptr;

TIniFileTestClock::TIniFileTestClock() {
    FWallOffset = std::chrono::nanoseconds(0);
    FSteady = Steady::now();
    std::lock_guard<std::mutex> lock(TIniFileClocks::Mutex);
    FOuter = TIniFileClocks::Test;
    TIniFileClocks::Test = this;
}

TIniFileTestClock::~TIniFileTestClock() {
    std::lock_guard<std::mutex> lock(TIniFileClocks::Mutex);
    TIniFileClocks::Test = FOuter;
}

void TIniFileTestClock::Advance(std::chrono::nanoseconds step) {
    std::lock_guard<std::mutex> lock(TIniFileClocks::Mutex);
    FWallOffset += step;
    FSteady += step;
}

void TIniFileTestClock::MoveWallClock(std::chrono::nanoseconds step) {
    std::lock_guard<std::mutex> lock(TIniFileClocks::Mutex);
    FWallOffset += step;
}

// ---- What one whole reading holds
//
// The values of the first line of each key in the first copy of each
// section, decoded once, for the reads; the index, for a write that changes
// the bytes in place.

struct TIniFileContent {
    struct TKey {
        QString Value;
        QByteArray Raw;  // the line as the file holds it
    };
    struct TSection {
        QString Name;      // as the file spells it
        QStringList Keys;  // as the file spells them, in file order
        QHash<QString, TKey> Values;
    };
    bool Exists = false;   // something is at the path
    bool Regular = false;  // a regular file, read whole
    struct stat Stat {};
    TIndexPtr Index;
    std::vector<TSection> Sections;
    QHash<QString, int> SectionAt;
    bool OpenLast = false;  // the last line has no line ending
};

namespace {

using TContentPtr = std::shared_ptr<const TIniFileContent>;

const TContentPtr& NothingThere() {
    static const TContentPtr nothing = [] {
        auto content = std::make_shared<TIniFileContent>();
        content->Index = std::make_shared<const TIndex>();
        return content;
    }();
    return nothing;
}

std::shared_ptr<TIniFileContent> MakeContent(const QByteArray& bytes, const struct stat& st,
                                             TIndexPtr index = nullptr) {
    auto content = std::make_shared<TIniFileContent>();
    content->Exists = true;
    content->Regular = true;
    content->Stat = st;
    content->Index = index ? std::move(index) : BuildIndex(bytes);
    const qsizetype bom = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    content->OpenLast = bytes.size() > bom && !bytes.endsWith('\n');
    for (const TSectionIndex& section : content->Index->Sections) {
        TIniFileContent::TSection values;
        values.Name = section.Name;
        for (const TKeyLine& at : section.Order) {
            if (at.End > bytes.size()) continue;
            const QByteArray raw = bytes.mid(qsizetype(at.Start), qsizetype(at.End - at.Start));
            const TLineInfo info = Classify(raw);
            if (info.Kind != TLineKind::Key) continue;
            values.Keys.append(info.Name);
            values.Values.insert(NameKey(info.Name), {info.Value, raw});
        }
        content->SectionAt.insert(NameKey(section.Name), int(content->Sections.size()));
        content->Sections.push_back(std::move(values));
    }
    return content;
}

// Something other than a regular file read whole: a file that cannot be
// read, a folder, a device. It reads as empty.
TContentPtr MakeOther(const struct stat& st) {
    auto content = std::make_shared<TIniFileContent>();
    content->Exists = true;
    content->Stat = st;
    content->Index = std::make_shared<const TIndex>();
    return content;
}

const TIniFileContent::TSection* FindSection(const TIniFileContent& content,
                                             const QString& section) {
    const auto it = content.SectionAt.constFind(NameKey(CleanName(section)));
    return it == content.SectionAt.cend() ? nullptr : &content.Sections[size_t(*it)];
}

const TIniFileContent::TKey* FindKey(const TIniFileContent& content, const QString& section,
                                     const QString& ident) {
    const TIniFileContent::TSection* s = FindSection(content, section);
    if (!s) return nullptr;
    const auto it = s->Values.constFind(NameKey(CleanName(ident)));
    return it == s->Values.cend() ? nullptr : &*it;
}

bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool SameTimes(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

qint64 Nanoseconds(const timespec& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// ---- When a file has settled
//
// A change within one time step of the file system need not show in the
// file's times: FAT keeps its times in steps of two seconds (and other file
// systems whole seconds), the rest in fractions. A file whose times have no
// fraction is taken to step by two seconds, else by a tenth of one. Its
// times may also be stamped late or early by up to a step (rounding, a
// server's own clock), so a file counts as settled by its times only when
// its last change lies two steps behind the wall clock, and never while it
// lies ahead of it: then only seeing the same bytes for two steps on the
// steady clock settles it. A reading held back as cut (see Judge) must stay
// the same a second longer than that, far longer than an editor takes
// between emptying a file and writing it again.

std::chrono::nanoseconds TimeStep(const struct stat& st) {
    const bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    return coarse ? std::chrono::nanoseconds(2s) : std::chrono::nanoseconds(100ms);
}

std::chrono::nanoseconds SettleTime(const struct stat& st) {
    return 2 * TimeStep(st);
}

std::chrono::nanoseconds HoldTime(const TIniFileContent& content) {
    return (content.Regular ? SettleTime(content.Stat) : std::chrono::nanoseconds(0)) + 1s;
}

// How long a write waits for the file to settle before it is refused:
// longer than a settle, shorter than a hold, so that a write never takes a
// reading held back as cut only because the write itself waited (it would
// replace a file an editor is still writing, and its rest would be lost).
std::chrono::nanoseconds WriteWait(const struct stat& st) {
    return SettleTime(st) + 500ms;
}

bool SettledByTimes(const struct stat& st, qint64 wallNs) {
    const qint64 last = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
    const qint64 age = wallNs - last;
    return age >= 0 && age > qint64(SettleTime(st).count());
}

// ---- The last reading of each path
//
// Kept process-wide per path as named: what reads answer from, and whether
// it is settled enough to be known again by its stat alone. A reading that
// looks cut is kept aside while it is held back. The write lock makes the
// writes of one path one read-modify-write at a time.

struct TPathState {
    std::mutex WriteMutex;
    std::mutex Mutex;  // guards what follows
    TContentPtr Last;
    QByteArray LastBytes;  // while not Trusted
    bool Trusted = false;  // Last is known by its stat alone
    bool Written = false;  // Last is this program's own write
    Steady::time_point LastSince{};
    TContentPtr Held;
    QByteArray HeldBytes;
    Steady::time_point HeldSince{};
};

std::mutex StatesMutex;
std::unordered_map<std::u16string, std::shared_ptr<TPathState>> States;

std::shared_ptr<TPathState> StateFor(const QString& fileName) {
    const std::u16string key = fileName.toStdU16String();
    std::lock_guard<std::mutex> lock(StatesMutex);
    const auto it = States.find(key);
    if (it != States.end()) return it->second;
    // Paths no one uses now are forgotten once there are many (tests make a
    // file in a new folder each); the program itself uses one.
    if (States.size() >= 64) {
        for (auto at = States.begin(); at != States.end();) {
            if (at->second.use_count() == 1)
                at = States.erase(at);
            else
                ++at;
        }
    }
    auto state = std::make_shared<TPathState>();
    States.emplace(key, state);
    return state;
}

bool ReadAll(int fd, qint64 size, QByteArray& bytes) {
    bytes.clear();
    // Room for a written line, so that a write changes the bytes in place.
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

// One reading of the path.
enum class TReadKind {
    Missing,     // nothing at the path
    Other,       // not a regular file
    Unreadable,  // a file that cannot be opened or read
    Cut,         // the file changed while it was read
    Whole,       // Bytes are the whole file
    Known,       // the file is the one known (not read again)
};

struct TReading {
    TReadKind Kind = TReadKind::Missing;
    struct stat Stat {};
    QByteArray Bytes;
};

struct TKnown {
    TContentPtr Content;
    QByteArray Bytes;
    bool Trusted = false;
};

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

// Reads the file whole, or tells that it is the known one (with `known`
// given), or that it changed while it was read. Whole means: the open
// file's identity, size and times are the same before and after the read,
// and the bytes read are as many as its size. Only a regular file is
// opened, without waiting (a named pipe in its place cannot hang the
// program).
TReading ReadOnce(const QByteArray& path, const TKnown* known) {
    TReading r;
    if (::stat(path.constData(), &r.Stat) != 0) {
        r.Kind = errno == ENOENT || errno == ENOTDIR ? TReadKind::Missing : TReadKind::Unreadable;
        if (known && !known->Content->Exists && r.Kind == TReadKind::Missing)
            r.Kind = TReadKind::Known;
        return r;
    }
    const TIniFileContent* last = known ? known->Content.get() : nullptr;
    if (!S_ISREG(r.Stat.st_mode)) {
        r.Kind = TReadKind::Other;
        if (last && last->Exists && !last->Regular && SameStat(last->Stat, r.Stat))
            r.Kind = TReadKind::Known;
        return r;
    }
    if (last && last->Regular && known->Trusted && SameStat(last->Stat, r.Stat)) {
        r.Kind = TReadKind::Known;
        return r;
    }
    const TFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        r.Kind = TReadKind::Unreadable;
        if (last && last->Exists && !last->Regular && SameStat(last->Stat, r.Stat))
            r.Kind = TReadKind::Known;
        return r;
    }
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0) {
        r.Kind = TReadKind::Unreadable;
        return r;
    }
    r.Stat = before;
    if (!S_ISREG(before.st_mode)) {
        r.Kind = TReadKind::Other;
        return r;
    }
    bool same = false;
    if (last && last->Regular && SameStat(last->Stat, before)) {
        // A file changed moments ago: the kept bytes tell whether it is still
        // the one read, without reading it into memory again.
        same = known->Trusted || SameContent(fd.Get(), known->Bytes);
    }
    if (!same && !ReadAll(fd.Get(), before.st_size, r.Bytes)) {
        r.Kind = TReadKind::Unreadable;
        return r;
    }
    struct stat after {};
    const bool whole = ::fstat(fd.Get(), &after) == 0 && SameStat(before, after) &&
                       (same || r.Bytes.size() == before.st_size);
    r.Kind = !whole ? TReadKind::Cut : same ? TReadKind::Known : TReadKind::Whole;
    if (same) r.Bytes.clear();
    return r;
}

// A reading looks cut against the last one taken when it lost what a file
// cut short loses: the keys from some point of the file on (all of them
// for an empty file), or the line end of its last line (a file cut inside
// its last value). A reading that kept a key after one it lost was
// rewritten, not cut, and so was one that lost nothing.
bool LooksCut(const TIniFileContent& last, const TIniFileContent& now) {
    bool lost = false;
    for (const TIniFileContent::TSection& section : last.Sections) {
        const TIniFileContent::TSection* other = FindSection(now, section.Name);
        for (const QString& key : section.Keys) {
            if (!other || !other->Values.contains(NameKey(key)))
                lost = true;
            else if (lost)
                return false;
        }
    }
    if (lost) return true;
    return last.Regular && now.Regular && !last.OpenLast && now.OpenLast;
}

bool SameReading(const TIniFileContent& a, const QByteArray& aBytes, const TIniFileContent& b,
                 const QByteArray& bBytes) {
    if (a.Exists != b.Exists || a.Regular != b.Regular) return false;
    if (!a.Exists) return true;
    return SameStat(a.Stat, b.Stat) && (!a.Regular || aBytes == bBytes);
}

struct TLook {
    TContentPtr Answer;  // what reads answer from
    bool Fresh = false;  // the file holds it now (not kept from before)
};

// Takes a reading as the one reads answer from.
TLook Take(TPathState& state, const TContentPtr& content, QByteArray bytes, qint64 wallNs,
           Steady::time_point since) {
    state.Last = content;
    state.Written = false;
    state.Trusted = !content->Regular || SettledByTimes(content->Stat, wallNs);
    state.LastBytes = state.Trusted ? QByteArray() : std::move(bytes);
    state.LastSince = since;
    state.Held.reset();
    state.HeldBytes.clear();
    return {content, true};
}

// Decides whether a new reading is taken or held back (state locked). An
// editor that saves in place empties the file and writes it again moments
// later; a reading in between is whole by its stat and cut all the same.
// What gives it away is that it lost what the reading before it had, while
// the file changed recently. The file's times cannot always say how
// recently: FAT's may not move within two seconds, a FUSE file system's
// may stay the old ones until the editor closes the file, a server's may lie
// ahead. So "recently" is: times within two steps of the clock, or ahead of
// it, or the same as the last reading's although the bytes changed. Such a
// reading is taken only once the same bytes have been seen for HoldTime;
// until then the last reading answers. A reading that lost nothing (the
// usual edit: a value changed, a key added) is taken at once, and so is one
// that lost keys in a file whose times show it untouched for a while (an
// edit made while the program was not looking).
TLook Judge(TPathState& state, const TContentPtr& content, QByteArray bytes, qint64 wallNs,
            Steady::time_point now) {
    const TContentPtr last = state.Last;
    if (!last) return Take(state, content, std::move(bytes), wallNs, now);
    if (SameReading(*last, state.LastBytes, *content, bytes) ||
        (state.Trusted && last->Regular && content->Regular && SameStat(last->Stat, content->Stat)))
        return {last, true};
    if (!LooksCut(*last, *content)) return Take(state, content, std::move(bytes), wallNs, now);
    const bool recent = !content->Regular || !SettledByTimes(content->Stat, wallNs) ||
                        (last->Regular && SameTimes(last->Stat, content->Stat));
    if (!recent) return Take(state, content, std::move(bytes), wallNs, now);
    if (state.Held && SameReading(*state.Held, state.HeldBytes, *content, bytes)) {
        if (now - state.HeldSince >= HoldTime(*content))
            return Take(state, content, std::move(bytes), wallNs, state.HeldSince);
    } else {
        state.Held = content;
        state.HeldBytes = std::move(bytes);
        state.HeldSince = now;
    }
    return {last, false};
}

// The reading reads answer from now. A file that changes while it is read
// is read again (it is being written this moment); one that keeps changing
// answers from the last reading taken, or as empty when there is none.
TLook Look(const QString& fileName) {
    const std::shared_ptr<TPathState> state = StateFor(fileName);
    const QByteArray path = QFile::encodeName(fileName);
    for (int attempt = 0;; ++attempt) {
        TKnown known;
        {
            std::lock_guard<std::mutex> lock(state->Mutex);
            known = TKnown{state->Last, state->LastBytes, state->Trusted};
        }
        const qint64 wallNs = TIniFileClocks::WallNs();
        TReading r = ReadOnce(path, known.Content ? &known : nullptr);
        if (r.Kind == TReadKind::Cut) {
            if (attempt < 3) continue;
            std::lock_guard<std::mutex> lock(state->Mutex);
            return {state->Last ? state->Last : NothingThere(), false};
        }
        TContentPtr content;
        if (r.Kind == TReadKind::Whole)
            content = MakeContent(r.Bytes, r.Stat);
        else if (r.Kind == TReadKind::Missing)
            content = NothingThere();
        else if (r.Kind == TReadKind::Known)
            content = known.Content;
        else
            content = MakeOther(r.Stat);

        std::lock_guard<std::mutex> lock(state->Mutex);
        // Another thread took a reading meanwhile: judge against that one.
        if (state->Last != known.Content && attempt < 3) continue;
        const Steady::time_point now = TIniFileClocks::SteadyNow();
        if (r.Kind == TReadKind::Known && state->Last == known.Content) {
            if (!state->Trusted && (SettledByTimes(state->Last->Stat, wallNs) ||
                                    now - state->LastSince >= SettleTime(state->Last->Stat))) {
                state->Trusted = true;
                state->LastBytes.clear();
            }
            return {state->Last, true};
        }
        if (r.Kind == TReadKind::Known) r.Bytes = known.Bytes;
        return Judge(*state, content, std::move(r.Bytes), wallNs, now);
    }
}

TContentPtr Answer(const QString& fileName) {
    return Look(fileName).Answer;
}

[[noreturn]] void Refuse(const QString& fileName, int error) {
    throw EIniFileException(QFileInfo(fileName).absoluteFilePath(), error);
}

// A write needs the whole current file; one that cannot be read is refused
// rather than replaced by a file holding only the new key.
struct TCurrent {
    bool Existed = false;
    QByteArray Bytes;
    struct stat Stat {};
    TContentPtr Content;
};

// The whole current file for a write (the path's write lock held). An
// editor that saves in place empties the file and writes it again moments
// later: what is written back is made from what was read, so a write waits
// until the file is read whole, not held back as cut, and settled (see
// TIniFile), and a file that never settles refuses the write (EAGAIN)
// rather than wipe it. The wait is measured on the steady clock and covers
// the file system's time step.
TCurrent LoadForWriting(const QString& fileName, TPathState& state) {
    const QByteArray path = QFile::encodeName(fileName);
    const Steady::time_point start = TIniFileClocks::SteadyNow();
    for (;;) {
        const qint64 wallNs = TIniFileClocks::WallNs();
        TReading r = ReadOnce(path, nullptr);
        if (r.Kind == TReadKind::Missing) return {};
        if (r.Kind == TReadKind::Other) Refuse(fileName, S_ISDIR(r.Stat.st_mode) ? EISDIR : EIO);
        if (r.Kind == TReadKind::Unreadable) Refuse(fileName, EIO);
        bool ready = false;
        TContentPtr content;
        if (r.Kind == TReadKind::Whole) {
            std::unique_lock<std::mutex> lock(state.Mutex);
            // The reading taken last, when it is this one, keeps its index and
            // the time since which it has been the same.
            const bool known = state.Last && state.Last->Regular &&
                               SameStat(state.Last->Stat, r.Stat) &&
                               (state.Trusted || state.LastBytes == r.Bytes);
            if (known) {
                content = state.Last;
            } else {
                lock.unlock();
                const TContentPtr made = MakeContent(r.Bytes, r.Stat);
                lock.lock();
                const TLook look = Judge(state, made, r.Bytes, wallNs, TIniFileClocks::SteadyNow());
                if (look.Fresh) content = look.Answer;
            }
            ready =
                content && (state.Written || state.Trusted || SettledByTimes(r.Stat, wallNs) ||
                            TIniFileClocks::SteadyNow() - state.LastSince >= SettleTime(r.Stat));
        }
        if (ready) return {true, std::move(r.Bytes), r.Stat, content};
        if (TIniFileClocks::SteadyNow() - start > WriteWait(r.Stat)) Refuse(fileName, EAGAIN);
        TIniFileClocks::Pause(20ms);
    }
}

// Keeps the file just written as the path's last reading, known as this
// program's own.
// The stat and the parse come before the state's lock: the live shot's
// reads take that lock, and a stalled disk or a large file must not hold
// them (the write lock keeps this path's writes in order meanwhile).
void Remember(TPathState& state, const QString& fileName, const QByteArray& bytes,
              const TIndexPtr& index) {
    const qint64 wallNs = TIniFileClocks::WallNs();
    struct stat written {};
    const bool known = ::stat(QFile::encodeName(fileName).constData(), &written) == 0 &&
                       S_ISREG(written.st_mode) && written.st_size == bytes.size();
    const TContentPtr content =
        known ? MakeContent(bytes, written, index ? index : BuildIndex(bytes)) : nullptr;
    std::lock_guard<std::mutex> lock(state.Mutex);
    if (!content) {
        state.Last.reset();
        return;
    }
    Take(state, content, bytes, wallNs, TIniFileClocks::SteadyNow());
    state.Written = true;
}

// The file changed between the read of a write and its replacement.
struct TChangedMeanwhile {};

// Runs a write (a read of the whole file, a change, SaveBytes) under the
// path's write lock, again while the file changes under it; a file that
// never holds still refuses it.
template <class Write>
auto UntilHeldStill(const QString& fileName, Write write) {
    const std::shared_ptr<TPathState> state = StateFor(fileName);
    std::lock_guard<std::mutex> lock(state->WriteMutex);
    for (int attempt = 0;; ++attempt) {
        try {
            return write(*state);
        } catch (const TChangedMeanwhile&) {
            if (attempt >= 10) Refuse(fileName, EAGAIN);
        }
    }
}

// The file a write has to replace: a symbolic link is followed, so the link
// itself stays in place.
QString WriteTarget(const QString& fileName) {
    QFileInfo info(fileName);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

// Writes the whole file through WriteFileReplacing, so that readers and a
// crash see either the old or the new file. The settings file is stricter
// than the shot files: a file without any write permission is never
// replaced, also when running as root. The file written is indexed at once,
// so that the reads after a write need not parse it again.
void SaveBytes(TPathState& state, const QString& fileName, const QByteArray& bytes,
               const TCurrent& loaded, TIndexPtr index = nullptr) {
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
    // Replaced only while it is the file that was read: another program's
    // write that began meanwhile is read and changed anew.
    const auto unchanged = [&] {
        struct stat now {};
        if (::stat(targetName.constData(), &now) != 0) return !loaded.Existed && errno == ENOENT;
        return loaded.Existed && SameStat(now, loaded.Stat);
    };
    bool replaced = false;
    try {
        replaced = WriteFileReplacingIf(target, bytes, unchanged);
    } catch (const ESysError& e) {
        Refuse(fileName, e.Error());
    }
    if (!replaced) throw TChangedMeanwhile{};
    Remember(state, fileName, bytes, index);
}

// The index of a file after `length` bytes at `at` were replaced by
// `inserted` bytes: every place after the change moves with it.
std::shared_ptr<TIndex> Shifted(const TIndex& old, qint64 at, qint64 length, qint64 inserted) {
    auto index = std::make_shared<TIndex>(old);
    const qint64 delta = inserted - length;
    // A line that starts where bytes are inserted moves; one whose text ends
    // there (the last line, without its line ending) stays.
    const auto moveStart = [&](qint64& place) {
        if (place > at || (length == 0 && place == at)) place += delta;
    };
    const auto moveEnd = [&](qint64& place) {
        if (place > at) place += delta;
    };
    for (TSectionIndex& section : index->Sections) {
        moveStart(section.InsertAt);
        for (TKeyLine& key : section.Keys) {
            moveStart(key.Start);
            moveEnd(key.End);
        }
        for (TKeyLine& key : section.Order) {
            moveStart(key.Start);
            moveEnd(key.End);
        }
    }
    return index;
}

}  // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& def) const {
    const TContentPtr content = Answer(FFileName);
    const TIniFileContent::TKey* key = FindKey(*content, section, ident);
    return key ? key->Value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    const TContentPtr content = Answer(FFileName);
    const TIniFileContent::TKey* key = FindKey(*content, section, ident);
    int value = def;
    if (key && TryStrToInt(key->Value, value)) return value;
    return def;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

namespace {

using TWhen = std::function<bool(const std::optional<QString>&)>;

// One write of a key (the path's write lock held): false when `when` is
// given and does not hold for the key as the whole file has it.
bool WriteKey(TPathState& state, const QString& fileName, const QString& section,
              const QString& ident, const QString& value, const TWhen* when) {
    const QString cleanSection = CleanName(section);
    const QString cleanIdent = CleanName(ident);
    const QString oneLine = OneLine(value);
    const QByteArray cleanValue = (NeedsQuotes(oneLine) ? u'"' + oneLine + u'"' : oneLine).toUtf8();

    // Most writes (all those on close, as a rule) give a key the value it
    // has: found in the reading taken, such a write reads no file.
    if (!when) {
        const TLook look = Look(fileName);
        if (look.Fresh) {
            if (const TIniFileContent::TKey* key =
                    FindKey(*look.Answer, cleanSection, cleanIdent)) {
                const QByteArray& raw = key->Raw;
                if (raw.left(raw.indexOf('=')).trimmed() + '=' + cleanValue == raw) return true;
            }
        }
    }

    // The file is read once and changed in place: a huge file costs one
    // copy in memory, not three.
    TCurrent current = LoadForWriting(fileName, state);
    if (when) {
        const TIniFileContent::TKey* key =
            current.Existed ? FindKey(*current.Content, cleanSection, cleanIdent) : nullptr;
        if (!(*when)(key ? std::optional<QString>(key->Value) : std::nullopt)) return false;
    }
    QByteArray& bytes = current.Bytes;
    const TIndexPtr index =
        current.Existed ? current.Content->Index : std::make_shared<const TIndex>();
    // The last line of the file lacks its line ending: it gets one before
    // anything is added after it.
    const qsizetype bom = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    const bool openLast = bytes.size() > bom && !bytes.endsWith('\n');
    const QByteArray newLine = cleanIdent.toUtf8() + '=' + cleanValue;

    // The new line and header must read back as the key and section written;
    // the index of the new file is then the old one moved, else the new
    // file is indexed whole.
    const TLineInfo lineInfo = Classify(newLine);
    const bool plainKey = lineInfo.Kind == TLineKind::Key && SameName(lineInfo.Name, cleanIdent);
    TIndexPtr newIndex;
    if (const TSectionIndex* s = FindSectionIndex(*index, cleanSection)) {
        if (const TKeyLine* key = FindKeyLine(*index, cleanSection, cleanIdent)) {
            // The key keeps the file's spelling; the value follows the "="
            // directly, so the line reads back as written wherever it is read.
            const QByteArray raw = bytes.mid(key->Start, key->End - key->Start);
            const QByteArray line = raw.left(raw.indexOf('=')).trimmed() + '=' + cleanValue;
            // A write that would leave the file as it is touches nothing, so
            // a complete settings file may be read-only.
            if (line == raw) return true;
            bytes.replace(qsizetype(key->Start), qsizetype(key->End - key->Start), line);
            auto moved = Shifted(*index, key->Start, key->End - key->Start, line.size());
            const TKeyLine written{key->Start, key->Start + line.size()};
            TSectionIndex& entry = moved->Sections[size_t(s - index->Sections.data())];
            entry.Keys[NameKey(cleanIdent)] = written;
            for (TKeyLine& k : entry.Order)
                if (k.Start == written.Start) k = written;
            newIndex = moved;
        } else {
            const qsizetype at = qsizetype(s->InsertAt);
            QByteArray piece;
            if (at == bytes.size() && openLast) piece = index->Eol;
            piece += newLine + index->Eol;
            bytes.insert(at, piece);
            if (plainKey) {
                const qint64 added = piece.size();
                auto moved = Shifted(*index, at, 0, added);
                const qint64 start = at + added - newLine.size() - index->Eol.size();
                const TKeyLine written{start, start + newLine.size()};
                TSectionIndex& entry = moved->Sections[size_t(s - index->Sections.data())];
                entry.Keys.insert(NameKey(cleanIdent), written);
                entry.Order.push_back(written);
                entry.InsertAt = at + added;
                newIndex = moved;
            }
        }
    } else {
        if (openLast) bytes.append(index->Eol);
        const QByteArray header = '[' + cleanSection.toUtf8() + ']';
        bytes.append(header + index->Eol + newLine + index->Eol);
        const TLineInfo headerInfo = Classify(header);
        if (plainKey && headerInfo.Kind == TLineKind::Section &&
            SameName(headerInfo.Name, cleanSection)) {
            auto added = std::make_shared<TIndex>(*index);
            const qint64 start = bytes.size() - newLine.size() - index->Eol.size();
            const TKeyLine written{start, start + newLine.size()};
            TSectionIndex entry;
            entry.Name = headerInfo.Name;
            entry.Keys.insert(NameKey(cleanIdent), written);
            entry.Order.push_back(written);
            entry.InsertAt = bytes.size();
            added->SectionAt.insert(NameKey(entry.Name), int(added->Sections.size()));
            added->Sections.push_back(std::move(entry));
            newIndex = added;
        }
    }
    SaveBytes(state, fileName, bytes, current, newIndex);
    return true;
}

}  // namespace

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    UntilHeldStill(FFileName, [&](TPathState& state) {
        return WriteKey(state, FFileName, section, ident, value, nullptr);
    });
}

bool TIniFile::WriteStringIf(const QString& section, const QString& ident, const QString& value,
                             const std::function<bool(const std::optional<QString>&)>& when) {
    return UntilHeldStill(FFileName, [&](TPathState& state) {
        return WriteKey(state, FFileName, section, ident, value, &when);
    });
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& ident, double value) {
    WriteString(section, ident, QString::number(value, 'g', 15));
}

bool TIniFile::SectionExists(const QString& section) const {
    return FindSection(*Answer(FFileName), section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    return FindKey(*Answer(FFileName), section, ident) != nullptr;
}

namespace {

// Rewrites the file without the lines `drop` picks among those in a copy of
// the named section (given each line, classified); writes nothing when none
// is. Only lines that could be a header are looked at outside the section,
// so a huge file is passed over quickly.
template <class Drop>
bool RemoveLines(TPathState& state, const QString& fileName, const QString& section, Drop drop) {
    const TCurrent current = LoadForWriting(fileName, state);
    if (!current.Existed) return false;
    const QByteArray& bytes = current.Bytes;
    if (!FindSectionIndex(*current.Content->Index, section)) return false;

    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    QByteArray kept;
    kept.reserve(size);
    qsizetype pos = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    kept.append(data, pos);
    bool inSection = false;
    bool removed = false;
    while (pos < size) {
        const TRawLine line = RawLineAt(data, pos, size);
        const qsizetype end = line.End;
        const qsizetype next = line.Next;
        const qsizetype p = line.First;
        const auto first = p < end ? static_cast<unsigned char>(data[p]) : 0;
        TLineInfo info;
        bool classified = false;
        if (first == '[' || first >= 0x80) {
            info = Classify(QByteArray::fromRawData(data + pos, end - pos));
            classified = true;
            if (info.Kind == TLineKind::Section) inSection = SameName(info.Name, section);
        }
        if (inSection) {
            if (!classified) info = Classify(QByteArray::fromRawData(data + pos, end - pos));
            if (drop(info)) {
                removed = true;
                pos = next;
                continue;
            }
        }
        kept.append(data + pos, next - pos);
        pos = next;
    }
    if (!removed) return false;
    SaveBytes(state, fileName, kept, current);
    return true;
}

}  // namespace

void TIniFile::DeleteKey(const QString& section, const QString& ident) {
    UntilHeldStill(FFileName, [&](TPathState& state) {
        return RemoveLines(state, FFileName, section, [&](const TLineInfo& info) {
            return info.Kind == TLineKind::Key && SameName(info.Name, ident);
        });
    });
}

void TIniFile::EraseSection(const QString& section) {
    UntilHeldStill(FFileName, [&](TPathState& state) {
        return RemoveLines(state, FFileName, section, [](const TLineInfo&) { return true; });
    });
}

QStringList TIniFile::ReadSection(const QString& section) const {
    const TContentPtr content = Answer(FFileName);
    const TIniFileContent::TSection* s = FindSection(*content, section);
    return s ? s->Keys : QStringList();
}

QStringList TIniFile::ReadSections() const {
    const TContentPtr content = Answer(FFileName);
    QStringList sections;
    for (const TIniFileContent::TSection& s : content->Sections) sections.append(s.Name);
    return sections;
}

void ForgetIniFileReadings(const QString& fileName) {
    const std::shared_ptr<TPathState> state = StateFor(fileName);
    std::lock_guard<std::mutex> lock(state->Mutex);
    state->Last.reset();
    state->LastBytes.clear();
    state->Trusted = false;
    state->Written = false;
    state->Held.reset();
    state->HeldBytes.clear();
}

// ---- The snapshot

TIniFileSnapshot::TIniFileSnapshot(const QString& fileName) : FFileName(fileName) {}

bool TIniFileSnapshot::Refresh() {
    const TLook look = Look(FFileName);
    std::lock_guard<std::mutex> lock(FMutex);
    const bool changed = look.Answer != FContent;
    FContent = look.Answer;
    return changed;
}

std::shared_ptr<const TIniFileContent> TIniFileSnapshot::Content() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FContent ? FContent : NothingThere();
}

bool TIniFileSnapshot::Exists() const {
    return Content()->Exists;
}

QString TIniFileSnapshot::ReadString(const QString& section, const QString& ident,
                                     const QString& def) const {
    const TContentPtr content = Content();
    const TIniFileContent::TKey* key = FindKey(*content, section, ident);
    return key ? key->Value : def;
}

int TIniFileSnapshot::ReadInteger(const QString& section, const QString& ident, int def) const {
    const TContentPtr content = Content();
    const TIniFileContent::TKey* key = FindKey(*content, section, ident);
    int value = def;
    if (key && TryStrToInt(key->Value, value)) return value;
    return def;
}

bool TIniFileSnapshot::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFileSnapshot::ValueExists(const QString& section, const QString& ident) const {
    return FindKey(*Content(), section, ident) != nullptr;
}
