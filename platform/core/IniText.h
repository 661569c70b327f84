#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The class library's integer syntax: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X".
// Nothing may follow the digits. Returns false (value untouched) when the
// text is not such an integer or does not fit in a signed 32-bit value.
bool TryStrToInt(const QString& text, int& value);

// The text of a typed value in a settings file, the same for every writer:
// decimal for an integer, "1" or "0" for a bool, and for a float the general
// format with at most 15 significant digits and "." (1.0 gives "1").
QString IniText(int value);
QString IniText(bool value);
QString IniText(double value);

// One change a text was given, as it names it: a key set to a value, a key
// removed (no value), or a whole section removed (no key).
struct TIniEdit {
    QString Section;
    std::optional<QString> Key;    // none: the whole section goes
    std::optional<QString> Value;  // none: the key goes
};

// The text of a settings file of the INI kind, in memory: "[Section]" lines,
// each followed by "Key=Value" lines. It parses, answers reads, takes
// changes and writes itself out; it touches no file and reads no clock.
//
// Reading:
// - Section and key names match without regard to letter case; blanks
//   around names and values are ignored, and a value wrapped in one pair of
//   matching quotes (" or ') reads without them. A duplicated section or
//   key: the first one counts. Lines starting with ";" are comments.
// - A section header is "[name]" alone on its line (a ";" comment may
//   follow when the line holds no "="); any other line with a named "=" is
//   a key, also when its name begins with "[". Section names hold no "=" or
//   "]", key names no "=" and no leading ";". A line that cannot be
//   understood (garbage, no "=", before any section) counts for nothing. A
//   UTF-8 byte-order mark is skipped; text is UTF-8.
//
// Changing:
// - A key written reads back exactly as written: its line becomes
//   "Key=Value" (the key as the text spelled it, nothing between "=" and the
//   value), and a value that begins or ends with a blank, or is itself
//   wrapped in matching quotes, is written inside a pair of double quotes.
//   Carriage returns, line feeds and NULs in a written name or value become
//   blanks, so a value can never add lines.
// - A write replaces the key's line in place, or adds the key after the last
//   key of its section, or adds the section at the end. Every other line
//   stays byte for byte (comments, unknown keys, blank lines, the byte-order
//   mark, line endings). New lines take the text's first line ending; a text
//   without one uses LF.
// - Writes are kept beside the parsed text and laid into it when the bytes
//   are asked for, in one pass: any number of writes costs one parse and
//   one copy. A key removed or a section erased reparses the text.
//
// Copies share the parsed text; a copy changes only itself.
class TIniText {
public:
    // `exists`: the text stands for something that was there (a file); a
    // text of nothing reads empty all the same.
    explicit TIniText(QByteArray bytes = {}, bool exists = false);
    ~TIniText();
    TIniText(const TIniText&);
    TIniText& operator=(const TIniText&);

    bool Exists() const { return FExists; }

    // The value, or none when the key is absent.
    std::optional<QString> Value(const QString& section, const QString& ident) const;
    // The value, or def when the key is absent. A key present with an empty
    // value reads as empty.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // The value in TryStrToInt's syntax, else def (absent, empty or no integer).
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    // ReadInteger with def as 1 or 0; any non-zero integer is true.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    // True when a "[section]" line exists, also with no keys under it.
    bool SectionExists(const QString& section) const;
    // True when the section holds the key, whatever its value.
    bool ValueExists(const QString& section, const QString& ident) const;
    // True when writing the value would leave the text as it is: the key's
    // line reads "Key=Value" exactly as a write would make it.
    bool Holds(const QString& section, const QString& ident, const QString& value) const;
    // The key names of the section as spelled, in text order.
    QStringList ReadSection(const QString& section) const;
    // The section names as spelled, in text order.
    QStringList ReadSections() const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    void WriteFloat(const QString& section, const QString& ident, double value);
    // Removes every line of the key in every copy of the section.
    void DeleteKey(const QString& section, const QString& ident);
    // Removes every copy of the section: its header and all lines up to the
    // next section.
    void EraseSection(const QString& section);
    // Makes a change as written down by Edits().
    void Apply(const TIniEdit& edit);

    // The changes made since the text was made, in order, each as given.
    const std::vector<TIniEdit>& Edits() const { return FEdits; }

    // The text with every change laid in.
    QByteArray Bytes() const;
    // True when the last line has no line ending (a text cut inside it may
    // look so).
    bool OpenLastLine() const;

    struct TParsed;

private:
    struct TPending;

    void Reparse(QByteArray bytes);

    std::shared_ptr<const TParsed> FParsed;
    std::shared_ptr<TPending> FPending;  // writes not laid in yet; copied on write
    std::vector<TIniEdit> FEdits;
    bool FExists = false;
};

// True when `now` lost what a text cut short loses against `before`: the
// keys from some point on (all of them for an empty text), or the line end
// of its last line. A text that kept a key after one it lost was rewritten,
// not cut, and so was one that lost nothing.
bool LooksCut(const TIniText& before, const TIniText& now);
