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

}  // namespace

// ---- What one whole reading holds
//
// The bytes, their index (for a change made in place) and the values of
// the first line of each key in the first copy of each section, decoded
// once, for the reads.

struct TIniFileContent {
    struct TKey {
        QString Value;
    };
    struct TSection {
        QString Name;      // as the file spells it
        QStringList Keys;  // as the file spells them, in file order
        QHash<QString, TKey> Values;
    };
    bool Exists = false;   // something is at the path
    bool Regular = false;  // a regular file, read whole
    struct stat Stat {};
    QByteArray Bytes;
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

TContentPtr MakeContent(const QByteArray& bytes, const struct stat& st) {
    auto content = std::make_shared<TIniFileContent>();
    content->Exists = true;
    content->Regular = true;
    content->Stat = st;
    content->Bytes = bytes;
    content->Index = BuildIndex(bytes);
    const qsizetype bom = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    content->OpenLast = bytes.size() > bom && !bytes.endsWith('\n');
    for (const TSectionIndex& section : content->Index->Sections) {
        TIniFileContent::TSection values;
        values.Name = section.Name;
        for (const TKeyLine& at : section.Order) {
            const TLineInfo info =
                Classify(bytes.mid(qsizetype(at.Start), qsizetype(at.End - at.Start)));
            if (info.Kind != TLineKind::Key) continue;
            values.Keys.append(info.Name);
            values.Values.insert(NameKey(info.Name), {info.Value});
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

QString ReadStringOf(const TIniFileContent& content, const QString& section, const QString& ident,
                     const QString& def) {
    const TIniFileContent::TKey* key = FindKey(content, section, ident);
    return key ? key->Value : def;
}

int ReadIntegerOf(const TIniFileContent& content, const QString& section, const QString& ident,
                  int def) {
    const TIniFileContent::TKey* key = FindKey(content, section, ident);
    int value = def;
    if (key && TryStrToInt(key->Value, value)) return value;
    return def;
}

// ---- Changing the text
//
// A change is made on the bytes in place, so that every line it does not
// name stays byte for byte.

QByteArray ValueText(const QString& value) {
    const QString oneLine = OneLine(value);
    return (NeedsQuotes(oneLine) ? u'"' + oneLine + u'"' : oneLine).toUtf8();
}

// True when the bytes changed.
bool SetKey(QByteArray& bytes, const TIndex& index, const QString& section, const QString& ident,
            const QString& value) {
    const QString cleanSection = CleanName(section);
    const QString cleanIdent = CleanName(ident);
    const QByteArray cleanValue = ValueText(value);
    const QByteArray newLine = cleanIdent.toUtf8() + '=' + cleanValue;
    // The last line of the file lacks its line ending: it gets one before
    // anything is added after it.
    const qsizetype bom = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    const bool openLast = bytes.size() > bom && !bytes.endsWith('\n');

    if (const TKeyLine* key = FindKeyLine(index, cleanSection, cleanIdent)) {
        // The key keeps the file's spelling; the value follows the "="
        // directly, so the line reads back as written wherever it is read.
        const QByteArray raw = bytes.mid(qsizetype(key->Start), qsizetype(key->End - key->Start));
        const QByteArray line = raw.left(raw.indexOf('=')).trimmed() + '=' + cleanValue;
        if (line == raw) return false;
        bytes.replace(qsizetype(key->Start), qsizetype(key->End - key->Start), line);
    } else if (const TSectionIndex* s = FindSectionIndex(index, cleanSection)) {
        const qsizetype at = qsizetype(s->InsertAt);
        QByteArray piece;
        if (at == bytes.size() && openLast) piece = index.Eol;
        bytes.insert(at, piece + newLine + index.Eol);
    } else {
        if (openLast) bytes.append(index.Eol);
        bytes.append('[' + cleanSection.toUtf8() + ']' + index.Eol + newLine + index.Eol);
    }
    return true;
}

// The bytes without the lines `drop` picks among those in a copy of the
// named section (given each line, classified). Only lines that could be a
// header are looked at outside the section, so a huge file is passed over
// quickly.
template <class Drop>
QByteArray WithoutLines(const QByteArray& bytes, const QString& section, Drop drop) {
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    QByteArray kept;
    kept.reserve(size);
    qsizetype pos = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    kept.append(data, pos);
    bool inSection = false;
    while (pos < size) {
        const TRawLine line = RawLineAt(data, pos, size);
        const auto first = line.First < line.End ? static_cast<unsigned char>(data[line.First]) : 0;
        TLineInfo info;
        bool classified = false;
        if (first == '[' || first >= 0x80) {
            info = Classify(QByteArray::fromRawData(data + pos, line.End - pos));
            classified = true;
            if (info.Kind == TLineKind::Section) inSection = SameName(info.Name, section);
        }
        if (inSection) {
            if (!classified) info = Classify(QByteArray::fromRawData(data + pos, line.End - pos));
            if (drop(info)) {
                pos = line.Next;
                continue;
            }
        }
        kept.append(data + pos, line.Next - pos);
        pos = line.Next;
    }
    return kept;
}

// ---- Reading the file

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

TReading ReadNow(const QByteArray& path, const TIniFileContent* known, bool trusted) {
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
                      SameContent(fd.Get(), known->Bytes);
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

// ---- Judging a reading
//
// File times are compared with the wall clock, the only clock they share.
// A change within one time step of the file system need not show in the
// file's times: FAT keeps its times in steps of two seconds (and other file
// systems whole seconds), the rest in fractions. A file whose time has no
// fraction is taken to step by two seconds, else by a tenth of one. Times
// may be stamped late or early by up to a step (rounding, a server's own
// clock), so a file is at rest only when its last change lies two steps
// behind the wall clock, and never while it lies ahead of it. The change
// time is the modification time: every byte written sets it, and a copy
// that puts an old time back on a file has finished writing it.

qint64 WallNs() {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    return qint64(clock.tv_sec) * 1000000000 + clock.tv_nsec;
}

bool AtRest(const struct stat& st, qint64 wallNs) {
    const qint64 step = st.st_mtim.tv_nsec == 0 ? 2000000000 : 100000000;
    const qint64 changed = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return wallNs - changed > 2 * step;
}

// How long a file cut short must stay so before it counts as the user's.
// Two time steps say when a write has ended, not when an editor's save
// has: one that empties the file and writes it again can stall in between
// for far longer on a busy machine, and a reading taken then would have
// every key it lost read as its default (automatic saving off without AUT,
// files in the default folder without Folder, defaults written over the
// user's names). A user who cut the file by hand sees it count a little
// later.
constexpr qint64 CutRestNs = 10'000'000'000;

bool CutAtRest(const struct stat& st, qint64 wallNs) {
    const qint64 changed = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return AtRest(st, wallNs) && wallNs - changed > CutRestNs;
}

// A reading looks cut against the last one taken when it lost what a file
// cut short loses: the keys from some point of the file on (all of them
// for an empty or missing file), or the line end of its last line (a file
// cut inside its last value). A reading that kept a key after one it lost
// was rewritten, not cut, and so was one that lost nothing.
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

// A file read cut is being written, as far as its times tell: they lie
// within CutRestNs of the wall clock or ahead of it, or they stayed those of
// the last reading although the bytes changed (FAT's may not move within
// two seconds, a FUSE file system's may stay the old ones until the writer
// closes the file). Nothing at the path after a file counts too; something
// other than a file (a folder, a file that cannot be read) is no editor's
// work.
bool BeingWritten(const TIniFileContent& last, const TIniFileContent& now, qint64 wallNs) {
    if (!now.Exists) return true;
    if (!now.Regular) return false;
    return !CutAtRest(now.Stat, wallNs) || (last.Regular && SameTimes(last.Stat, now.Stat));
}

bool SameReading(const TIniFileContent& a, const TIniFileContent& b) {
    if (a.Exists != b.Exists || a.Regular != b.Regular) return false;
    if (!a.Exists) return true;
    return SameStat(a.Stat, b.Stat) && a.Bytes == b.Bytes;
}

// ---- The last reading of each path
//
// Kept process-wide per path as named: what reads answer from, and the
// changes put off. The write lock makes the writes of one path one
// read-modify-write at a time.

struct TPathState {
    std::mutex WriteMutex;
    std::mutex Mutex;      // guards what follows
    TContentPtr Last;      // the last reading taken; null before the first
    bool Trusted = false;  // Last is known by its stat alone (at rest)
    bool Written = false;  // Last is this program's own write
    std::vector<TIniFileChange> PutOff;
    TContentPtr Pending;      // Last with the changes put off made, once asked for
    TContentPtr PendingBase;  // the Last it was made from
};

std::mutex StatesMutex;
std::unordered_map<std::u16string, std::shared_ptr<TPathState>> States;

std::shared_ptr<TPathState> StateFor(const QString& fileName) {
    const std::u16string key = fileName.toStdU16String();
    std::lock_guard<std::mutex> lock(StatesMutex);
    const auto it = States.find(key);
    if (it != States.end()) return it->second;
    // Paths no one uses now and with nothing put off are forgotten once
    // there are many (tests make a file in a new folder each); the program
    // itself uses one.
    if (States.size() >= 64) {
        for (auto at = States.begin(); at != States.end();) {
            if (at->second.use_count() == 1 && at->second->PutOff.empty())
                at = States.erase(at);
            else
                ++at;
        }
    }
    auto state = std::make_shared<TPathState>();
    States.emplace(key, state);
    return state;
}

// A reading judged (state locked): Taken when reads answer from it now,
// else reads go on answering from the last reading (Answer).
struct TJudged {
    TContentPtr Answer;
    bool Taken = false;
    TContentPtr Now;  // what is at the path now (null when it would not hold still)
};

TJudged Judge(TPathState& state, const TContentPtr& content, qint64 wallNs) {
    const TContentPtr last = state.Last;
    if (last && (last == content || SameReading(*last, *content))) {
        if (!state.Trusted && (!last->Regular || AtRest(last->Stat, wallNs))) state.Trusted = true;
        return {last, true, content};
    }
    // An editor that saves in place empties the file and writes it again
    // moments later: a reading in between is whole by its stat and cut all
    // the same. A reading that lost nothing is taken at once, and so is one
    // that lost keys in a file whose times show it untouched for a while
    // (an edit made while the program was not looking).
    if (last && LooksCut(*last, *content) && BeingWritten(*last, *content, wallNs))
        return {last, false, content};
    state.Last = content;
    state.Trusted = !content->Regular || AtRest(content->Stat, wallNs);
    state.Written = false;
    return {content, true, content};
}

// Reads the path and judges what it holds. A file that changes while it is
// read is read again (it is being written this moment); one that keeps
// changing answers from the last reading taken, or as empty.
TJudged Look(TPathState& state, const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    for (int attempt = 0;; ++attempt) {
        TContentPtr known;
        bool trusted = false;
        {
            std::lock_guard<std::mutex> lock(state.Mutex);
            known = state.Last;
            trusted = state.Trusted;
        }
        const qint64 wallNs = WallNs();
        TReading r = ReadNow(path, known.get(), trusted);
        std::lock_guard<std::mutex> lock(state.Mutex);
        // Another thread took a reading meanwhile: judge against that one.
        if ((r.Kind == TReading::Cut || state.Last != known) && attempt < 3) continue;
        TContentPtr now;
        switch (r.Kind) {
            case TReading::Cut:
                return {state.Last ? state.Last : NothingThere(), false, nullptr};
            case TReading::Known:
                now = known;
                break;
            case TReading::Whole:
                now = MakeContent(r.Bytes, r.Stat);
                break;
            case TReading::Missing:
                now = NothingThere();
                break;
            case TReading::Other:
            case TReading::Unreadable:
                now = MakeOther(r.Stat);
                break;
        }
        return Judge(state, now, wallNs);
    }
}

// What reads answer from: the last reading, with the changes put off made.
TContentPtr Answer(const QString& fileName) {
    const std::shared_ptr<TPathState> state = StateFor(fileName);
    const TContentPtr answer = Look(*state, fileName).Answer;
    std::lock_guard<std::mutex> lock(state->Mutex);
    if (state->PutOff.empty()) return answer;
    if (state->Pending && state->PendingBase == answer) return state->Pending;
    TIniFileEdit edit(answer->Bytes, answer->Exists);
    for (const TIniFileChange& change : state->PutOff) change(edit);
    state->Pending = MakeContent(edit.Bytes(), answer->Stat);
    state->PendingBase = answer;
    return state->Pending;
}

// ---- Writing the file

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
bool SaveBytes(const QString& fileName, const QByteArray& bytes, const TIniFileContent* read) {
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

// The file just written as a reading, or null when something else stands
// there already (the next read reads it). Made before the state's lock is
// taken: the live shot's reads take that lock, and a large file must not
// hold them.
TContentPtr WrittenContent(const QString& fileName, const QByteArray& bytes) {
    struct stat written {};
    if (::stat(QFile::encodeName(fileName).constData(), &written) != 0 ||
        !S_ISREG(written.st_mode) || written.st_size != bytes.size())
        return nullptr;
    return MakeContent(bytes, written);
}

// The text of a typed value in the file, the same for every writer.
QString IniText(int value) {
    return QString::number(value);
}
QString IniText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
QString IniText(double value) {
    return QString::number(value, 'g', 15);
}

}  // namespace

// ---- TIniFile

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& def) const {
    return ReadStringOf(*Answer(FFileName), section, ident, def);
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    return ReadIntegerOf(*Answer(FFileName), section, ident, def);
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& section) const {
    return FindSection(*Answer(FFileName), section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    return FindKey(*Answer(FFileName), section, ident) != nullptr;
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

// One write: read the file, judge it, make the changes put off and this
// one on its bytes, and replace it once. A file that changes between the
// read and the replacement is read again; one that will not hold still, or
// is not at rest, puts the change off.
bool TIniFile::Update(const TIniFileChange& change, bool putOff) {
    const std::shared_ptr<TPathState> state = StateFor(FFileName);
    std::lock_guard<std::mutex> writing(state->WriteMutex);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const TJudged look = Look(*state, FFileName);
        if (look.Now && look.Now->Exists && !look.Now->Regular)
            Refuse(FFileName, S_ISDIR(look.Now->Stat.st_mode) ? EISDIR : EIO);
        // A file gone is held back for the reads (an editor may be making
        // it again), but a write may make it: there is nothing to cut, and
        // an editor that makes it afterwards keeps its own.
        const bool missing = look.Now && !look.Now->Exists;
        if (!look.Taken && !missing) break;
        const TContentPtr read = look.Taken ? look.Answer : NothingThere();
        std::vector<TIniFileChange> putOffBefore;
        bool atRest = false;
        {
            std::lock_guard<std::mutex> lock(state->Mutex);
            if (look.Taken && state->Last != read) continue;
            putOffBefore = state->PutOff;
            atRest = !read->Exists || state->Written || AtRest(read->Stat, WallNs());
        }
        TIniFileEdit edit(read->Bytes, read->Exists);
        for (const TIniFileChange& earlier : putOffBefore) earlier(edit);
        change(edit);
        // No default is written back that the whole file holds: a change
        // that leaves the bytes as they are writes nothing, at rest or not.
        const bool same = edit.Bytes() == read->Bytes;
        if (!same && !atRest) break;
        if (!same && !SaveBytes(FFileName, edit.Bytes(), read->Exists ? read.get() : nullptr))
            continue;
        const TContentPtr written = same ? nullptr : WrittenContent(FFileName, edit.Bytes());
        std::lock_guard<std::mutex> lock(state->Mutex);
        if (!same) {
            // Known from now on as this program's own write. When something
            // else stands there already (an editor began its save right after
            // the rename), the next reading is judged against what was
            // written: with no reading to judge against, it would be taken
            // however cut.
            state->Last = written ? written : MakeContent(edit.Bytes(), {});
            state->Trusted = written && AtRest(written->Stat, WallNs());
            state->Written = written != nullptr;
        }
        state->PutOff.clear();
        state->Pending.reset();
        return true;
    }
    if (!putOff) Refuse(FFileName, EAGAIN);
    std::lock_guard<std::mutex> lock(state->Mutex);
    state->PutOff.push_back(change);
    state->Pending.reset();
    return false;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    Update(
        [section, ident, value](TIniFileEdit& edit) { edit.WriteString(section, ident, value); });
}

bool TIniFile::WriteStringIf(const QString& section, const QString& ident, const QString& value,
                             const std::function<bool(const std::optional<QString>&)>& when) {
    auto wrote = std::make_shared<bool>(false);
    const bool now = Update([section, ident, value, when, wrote](TIniFileEdit& edit) {
        const std::optional<QString> current =
            edit.ValueExists(section, ident)
                ? std::optional<QString>(edit.ReadString(section, ident, QString()))
                : std::nullopt;
        *wrote = when(current);
        if (*wrote) edit.WriteString(section, ident, value);
    });
    return now && *wrote;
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
    Update([section, ident](TIniFileEdit& edit) { edit.DeleteKey(section, ident); });
}

void TIniFile::EraseSection(const QString& section) {
    Update([section](TIniFileEdit& edit) { edit.EraseSection(section); });
}

// ---- TIniFileEdit

TIniFileEdit::TIniFileEdit(QByteArray bytes, bool existed)
    : FBytes(std::move(bytes)), FExisted(existed) {}

TIniFileEdit::~TIniFileEdit() = default;

const TIniFileContent& TIniFileEdit::Content() const {
    if (!FContent) FContent = MakeContent(FBytes, {});
    return *FContent;
}

QString TIniFileEdit::ReadString(const QString& section, const QString& ident,
                                 const QString& def) const {
    return ReadStringOf(Content(), section, ident, def);
}

int TIniFileEdit::ReadInteger(const QString& section, const QString& ident, int def) const {
    return ReadIntegerOf(Content(), section, ident, def);
}

bool TIniFileEdit::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFileEdit::SectionExists(const QString& section) const {
    return FindSection(Content(), section) != nullptr;
}

bool TIniFileEdit::ValueExists(const QString& section, const QString& ident) const {
    return FindKey(Content(), section, ident) != nullptr;
}

void TIniFileEdit::WriteString(const QString& section, const QString& ident, const QString& value) {
    // The index is the one of the bytes before the change, kept alive
    // while they change.
    const TIndexPtr index = Content().Index;
    if (SetKey(FBytes, *index, section, ident, value)) FContent.reset();
}

void TIniFileEdit::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, IniText(value));
}

void TIniFileEdit::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, IniText(value));
}

void TIniFileEdit::WriteFloat(const QString& section, const QString& ident, double value) {
    WriteString(section, ident, IniText(value));
}

void TIniFileEdit::DeleteKey(const QString& section, const QString& ident) {
    if (!ValueExists(section, ident)) return;
    FBytes = WithoutLines(FBytes, section, [&](const TLineInfo& info) {
        return info.Kind == TLineKind::Key && SameName(info.Name, ident);
    });
    FContent.reset();
}

void TIniFileEdit::EraseSection(const QString& section) {
    if (!SectionExists(section)) return;
    FBytes = WithoutLines(FBytes, section, [](const TLineInfo&) { return true; });
    FContent.reset();
}

// ---- TIniFileSnapshot

TIniFileSnapshot::TIniFileSnapshot(const QString& fileName) : FFileName(fileName) {}

bool TIniFileSnapshot::Refresh() {
    const TContentPtr answer = Answer(FFileName);
    std::lock_guard<std::mutex> lock(FMutex);
    const bool changed = answer != FContent;
    FContent = answer;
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
    return ReadStringOf(*Content(), section, ident, def);
}

int TIniFileSnapshot::ReadInteger(const QString& section, const QString& ident, int def) const {
    return ReadIntegerOf(*Content(), section, ident, def);
}

bool TIniFileSnapshot::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFileSnapshot::ValueExists(const QString& section, const QString& ident) const {
    return FindKey(*Content(), section, ident) != nullptr;
}
