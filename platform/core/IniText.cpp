#include "platform/core/IniText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QSet>
#include <QStringDecoder>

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

QString IniText(int value) {
    return QString::number(value);
}

QString IniText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString IniText(double value) {
    return QString::number(value, 'g', 15);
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

QByteArray ValueText(const QString& value) {
    const QString oneLine = OneLine(value);
    return (NeedsQuotes(oneLine) ? u'"' + oneLine + u'"' : oneLine).toUtf8();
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

// A name as the lookups hold it: section and key joined.
QString PairKey(const QString& section, const QString& ident) {
    return NameKey(CleanName(section)) + u'\n' + NameKey(CleanName(ident));
}

}  // namespace

// ---- The parsed text
//
// The bytes, their index (where each key line is, for a change made in
// place) and the values of the first line of each key in the first copy
// of each section, decoded once, for the reads.

struct TIniText::TParsed {
    struct TSection {
        QString Name;      // as the text spells it
        QStringList Keys;  // as the text spells them, in text order
        QHash<QString, QString> Values;
    };
    QByteArray Bytes;
    TIndexPtr Index;
    std::vector<TSection> Sections;
    QHash<QString, int> SectionAt;
    bool OpenLast = false;

    const TSection* Find(const QString& section) const {
        const auto it = SectionAt.constFind(NameKey(CleanName(section)));
        return it == SectionAt.cend() ? nullptr : &Sections[size_t(*it)];
    }
};

namespace {

std::shared_ptr<const TIniText::TParsed> Parse(QByteArray bytes) {
    auto parsed = std::make_shared<TIniText::TParsed>();
    parsed->Index = BuildIndex(bytes);
    const qsizetype bom = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    parsed->OpenLast = bytes.size() > bom && !bytes.endsWith('\n');
    for (const TSectionIndex& section : parsed->Index->Sections) {
        TIniText::TParsed::TSection values;
        values.Name = section.Name;
        for (const TKeyLine& at : section.Order) {
            const TLineInfo info =
                Classify(bytes.mid(qsizetype(at.Start), qsizetype(at.End - at.Start)));
            if (info.Kind != TLineKind::Key) continue;
            values.Keys.append(info.Name);
            values.Values.insert(NameKey(info.Name), info.Value);
        }
        parsed->SectionAt.insert(NameKey(section.Name), int(parsed->Sections.size()));
        parsed->Sections.push_back(std::move(values));
    }
    parsed->Bytes = std::move(bytes);
    return parsed;
}

}  // namespace

// ---- Writes not laid in yet
//
// One entry per key, in the order the keys were first written, with the
// last value; laid into the bytes in one pass when they are asked for.

struct TIniText::TPending {
    struct TSet {
        QString Section;  // cleaned
        QString Key;      // cleaned
        QString Value;    // on one line, as it reads back
    };
    std::vector<TSet> Sets;
    QHash<QString, size_t> At;                // PairKey -> Sets
    mutable std::optional<QByteArray> Bytes;  // the bytes with the sets laid in
};

TIniText::TIniText(QByteArray bytes, bool exists)
    : FParsed(Parse(std::move(bytes))), FExists(exists) {}

TIniText::~TIniText() = default;
TIniText::TIniText(const TIniText&) = default;
TIniText& TIniText::operator=(const TIniText&) = default;

void TIniText::Reparse(QByteArray bytes) {
    FParsed = Parse(std::move(bytes));
    FPending.reset();
}

std::optional<QString> TIniText::Value(const QString& section, const QString& ident) const {
    if (FPending) {
        const auto it = FPending->At.constFind(PairKey(section, ident));
        if (it != FPending->At.cend()) return FPending->Sets[*it].Value;
    }
    const TParsed::TSection* s = FParsed->Find(section);
    if (!s) return std::nullopt;
    const auto it = s->Values.constFind(NameKey(CleanName(ident)));
    if (it == s->Values.cend()) return std::nullopt;
    return *it;
}

QString TIniText::ReadString(const QString& section, const QString& ident,
                             const QString& def) const {
    const std::optional<QString> value = Value(section, ident);
    return value ? *value : def;
}

int TIniText::ReadInteger(const QString& section, const QString& ident, int def) const {
    const std::optional<QString> text = Value(section, ident);
    int value = def;
    if (text && TryStrToInt(*text, value)) return value;
    return def;
}

bool TIniText::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniText::SectionExists(const QString& section) const {
    if (FParsed->Find(section)) return true;
    if (!FPending) return false;
    const QString wanted = NameKey(CleanName(section));
    return std::any_of(FPending->Sets.begin(), FPending->Sets.end(),
                       [&](const TPending::TSet& set) { return NameKey(set.Section) == wanted; });
}

bool TIniText::ValueExists(const QString& section, const QString& ident) const {
    return Value(section, ident).has_value();
}

bool TIniText::Holds(const QString& section, const QString& ident, const QString& value) const {
    if (FPending) {
        const auto it = FPending->At.constFind(PairKey(section, ident));
        if (it != FPending->At.cend()) return FPending->Sets[*it].Value == OneLine(value);
    }
    const TKeyLine* key = FindKeyLine(*FParsed->Index, CleanName(section), CleanName(ident));
    if (!key) return false;
    const QByteArray raw =
        FParsed->Bytes.mid(qsizetype(key->Start), qsizetype(key->End - key->Start));
    return raw.left(raw.indexOf('=')).trimmed() + '=' + ValueText(value) == raw;
}

QStringList TIniText::ReadSection(const QString& section) const {
    const TParsed::TSection* s = FParsed->Find(section);
    QStringList keys = s ? s->Keys : QStringList();
    if (FPending) {
        const QString wanted = NameKey(CleanName(section));
        for (const TPending::TSet& set : FPending->Sets) {
            if (NameKey(set.Section) != wanted) continue;
            if (s && s->Values.contains(NameKey(set.Key))) continue;
            keys.append(set.Key);
        }
    }
    return keys;
}

QStringList TIniText::ReadSections() const {
    QStringList sections;
    QSet<QString> known;
    for (const TParsed::TSection& s : FParsed->Sections) {
        sections.append(s.Name);
        known.insert(NameKey(s.Name));
    }
    if (FPending) {
        for (const TPending::TSet& set : FPending->Sets) {
            if (known.contains(NameKey(set.Section))) continue;
            known.insert(NameKey(set.Section));
            sections.append(set.Section);
        }
    }
    return sections;
}

void TIniText::WriteString(const QString& section, const QString& ident, const QString& value) {
    FEdits.push_back({section, ident, value});
    if (!FPending) {
        FPending = std::make_shared<TPending>();
    } else if (FPending.use_count() > 1) {
        FPending = std::make_shared<TPending>(*FPending);
    }
    FPending->Bytes.reset();
    const QString pair = PairKey(section, ident);
    const auto it = FPending->At.constFind(pair);
    if (it != FPending->At.cend()) {
        FPending->Sets[*it].Value = OneLine(value);
        return;
    }
    FPending->At.insert(pair, FPending->Sets.size());
    FPending->Sets.push_back({CleanName(section), CleanName(ident), OneLine(value)});
}

void TIniText::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, IniText(value));
}

void TIniText::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, IniText(value));
}

void TIniText::WriteFloat(const QString& section, const QString& ident, double value) {
    WriteString(section, ident, IniText(value));
}

void TIniText::DeleteKey(const QString& section, const QString& ident) {
    FEdits.push_back({section, ident, std::nullopt});
    if (!ValueExists(section, ident)) return;
    Reparse(WithoutLines(Bytes(), section, [&](const TLineInfo& info) {
        return info.Kind == TLineKind::Key && SameName(info.Name, ident);
    }));
}

void TIniText::EraseSection(const QString& section) {
    FEdits.push_back({section, std::nullopt, std::nullopt});
    if (!SectionExists(section)) return;
    Reparse(WithoutLines(Bytes(), section, [](const TLineInfo&) { return true; }));
}

void TIniText::Apply(const TIniEdit& edit) {
    if (!edit.Key)
        EraseSection(edit.Section);
    else if (!edit.Value)
        DeleteKey(edit.Section, *edit.Key);
    else
        WriteString(edit.Section, *edit.Key, *edit.Value);
}

bool TIniText::OpenLastLine() const {
    if (!FPending || FPending->Sets.empty()) return FParsed->OpenLast;
    const QByteArray bytes = Bytes();
    const qsizetype bom = bytes.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    return bytes.size() > bom && !bytes.endsWith('\n');
}

QByteArray TIniText::Bytes() const {
    if (!FPending || FPending->Sets.empty()) return FParsed->Bytes;
    if (FPending->Bytes) return *FPending->Bytes;

    const QByteArray& bytes = FParsed->Bytes;
    const TIndex& index = *FParsed->Index;
    struct TSplice {
        qsizetype At;
        qsizetype Remove;
        QByteArray Insert;
    };
    std::vector<TSplice> splices;
    // Sections the text lacks, in the order of their first write.
    std::vector<std::pair<QString, QByteArray>> added;
    bool endOpen = FParsed->OpenLast;
    for (const TPending::TSet& set : FPending->Sets) {
        const QByteArray valueText = ValueText(set.Value);
        if (const TKeyLine* key = FindKeyLine(index, set.Section, set.Key)) {
            // The key keeps the text's spelling; the value follows the "="
            // directly, so the line reads back as written wherever it is read.
            const QByteArray raw =
                bytes.mid(qsizetype(key->Start), qsizetype(key->End - key->Start));
            const QByteArray line = raw.left(raw.indexOf('=')).trimmed() + '=' + valueText;
            if (line != raw)
                splices.push_back({qsizetype(key->Start), qsizetype(key->End - key->Start), line});
            continue;
        }
        const QByteArray newLine = set.Key.toUtf8() + '=' + valueText + index.Eol;
        if (const TSectionIndex* s = FindSectionIndex(index, set.Section)) {
            const qsizetype at = qsizetype(s->InsertAt);
            QByteArray piece;
            // The last line lacks its line ending: it gets one before
            // anything is added after it.
            if (at == bytes.size() && endOpen) {
                piece = index.Eol;
                endOpen = false;
            }
            splices.push_back({at, 0, piece + newLine});
            continue;
        }
        const auto it = std::find_if(added.begin(), added.end(), [&](const auto& a) {
            return NameKey(a.first) == NameKey(set.Section);
        });
        if (it != added.end())
            it->second += newLine;
        else
            added.emplace_back(set.Section, newLine);
    }
    std::stable_sort(splices.begin(), splices.end(),
                     [](const TSplice& a, const TSplice& b) { return a.At < b.At; });
    QByteArray out;
    qsizetype extra = 0;
    for (const TSplice& s : splices) extra += s.Insert.size();
    for (const auto& a : added) extra += a.first.size() + a.second.size() + 8;
    out.reserve(bytes.size() + extra + 8);
    qsizetype pos = 0;
    for (const TSplice& s : splices) {
        out.append(bytes.constData() + pos, s.At - pos);
        out.append(s.Insert);
        pos = s.At + s.Remove;
    }
    out.append(bytes.constData() + pos, bytes.size() - pos);
    if (!added.empty() && endOpen) out.append(index.Eol);
    for (const auto& a : added) out.append('[' + a.first.toUtf8() + ']' + index.Eol + a.second);
    FPending->Bytes = out;
    return out;
}

bool LooksCut(const TIniText& before, const TIniText& now) {
    bool lost = false;
    for (const QString& section : before.ReadSections()) {
        for (const QString& key : before.ReadSection(section)) {
            if (!now.ValueExists(section, key))
                lost = true;
            else if (lost)
                return false;
        }
    }
    if (lost) return true;
    return before.Exists() && now.Exists() && !before.OpenLastLine() && now.OpenLastLine();
}
