#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

#include <QString>
#include <QStringList>

#include "platform/core/Exception.h"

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

// The class library's integer syntax: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X".
// Nothing may follow the digits. Returns false (value untouched) when the
// text is not such an integer or does not fit in a signed 32-bit value.
bool TryStrToInt(const QString& text, int& value);

class TIniFileEdit;

// A change of a settings file made as one write: it reads and changes the
// file's text in memory (TIniFileEdit). It may run more than once, and
// later than the call that gave it (below), so it captures by value and
// does nothing but read and change the edit.
using TIniFileChange = std::function<void(TIniFileEdit&)>;

// A settings file of the INI kind: "[Section]" lines, each followed by
// "Key=Value" lines.
//
// Contract:
// - Creating an object touches no file. A read sees every earlier write,
//   also one made through another object or another thread, and every
//   change made by hand, once the file is whole (below).
// - Section and key names match without regard to letter case; blanks around
//   names and values are ignored, and a value wrapped in one pair of matching
//   quotes (" or ') reads without them. A duplicated section or key: the
//   first one counts. Lines starting with ";" are comments.
// - A section header is "[name]" alone on its line (a ";" comment may follow
//   when the line holds no "="); any other line with a named "=" is a key,
//   also when its name begins with "[". Section names hold no "=" or "]",
//   key names no "=" and no leading ";".
// - Reads never fail: a missing or unreadable file, a missing key, or a line
//   that cannot be understood (garbage, no "=", before any section) yields
//   the caller's default. A UTF-8 byte-order mark is skipped; text is UTF-8.
// - Reads answer from the last whole reading of the file, kept per path for
//   the process: the open file's identity, size and change times the same
//   before and after its bytes were read, and the bytes as many as its size.
//   A file that an editor is saving in place (emptied, then written) can be
//   whole and still cut. A new reading is judged when it is taken, against
//   the last one: one that lost what a cut loses (the keys from some point
//   of the file on, all of them when it is empty or gone, or the line end of
//   its last line) while the file may still be being written (its times lie
//   within ten seconds, and two time steps, of the wall clock or ahead of
//   it, or stayed the same though the bytes changed) is not taken, and reads
//   go on answering from the last reading: an editor's save can stall that
//   long between the cut and the rest on a busy machine. The time step is
//   two seconds where the file system keeps no fractions of a second (FAT),
//   else a tenth of one. So the last keys of a file, deleted by hand, count
//   at the first reading ten seconds after that; any other edit counts at
//   once. Nothing waits for a file: every call reads what is there now.
// - While the file keeps its identity, size and change times and its times
//   are older than two time steps, a read costs one stat.
// - A key written reads back exactly as written: the line becomes "Key=Value"
//   (the key as the file spelled it, nothing between "=" and the value), and
//   a value that begins or ends with a blank, or is itself wrapped in
//   matching quotes, is written inside a pair of double quotes. Carriage
//   returns, line feeds and NULs in a written name or value become blanks, so
//   a value can never add lines to the file.
// - A write replaces the key's line in place, or adds the key after the last
//   key of its section, or adds the section at the end of the file. Every
//   other line stays byte for byte (comments, unknown keys, blank lines, the
//   byte-order mark, line endings). New lines take the file's line ending;
//   a new file uses LF. A change that leaves the file's bytes as they are
//   touches nothing, so a complete read-only file reads and "writes" fine.
// - Update makes a whole change (any number of keys) as one write: the file
//   is read whole, changed in memory and replaced once through
//   WriteFileReplacingIf (a temporary file in the same folder, a sync, a
//   rename and a sync of the folder), keeping the old file's permissions
//   and owner, so a failed write leaves the old file intact. It replaces the
//   file only while it is still the file that was read. Every other write
//   function is an Update of one key.
// - A file is written only from a reading that is whole, taken (above) and
//   at rest: this program's own last write, or a file whose times are older
//   than two time steps, or no file at all. A file that is not at rest (an
//   editor writing it this moment, or another program's write of a moment
//   ago) is not waited for: the change is put off, kept in memory, and
//   reads answer as if it were made; it goes in with the next write of the
//   path that finds the file at rest, run again on the file as it is then.
//   Update says whether the file holds the change now.
// - A file without any write permission bit is never replaced, also for
//   root. A refused write (missing or unwritable folder, read-only file,
//   disk error, something other than a file at the path) raises
//   EIniFileException and changes nothing; a change put off before stays
//   put off. A symbolic link is written through to its target, also one
//   whose target does not exist yet.
// - Thread-safe. The writes of one path (as named) are made one at a time
//   in the process, each a whole read-modify-write, so two threads writing
//   different keys of one file lose neither; reads go on meanwhile and see
//   the file before or after a write, never between.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    // The path given to the constructor.
    const QString& FileName() const { return FFileName; }

    // The value, or def when the key is absent. A key present with an empty
    // value reads as empty.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // The value in TryStrToInt's syntax, else def (absent, empty or no integer).
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    // ReadInteger with def as 1 or 0; any non-zero integer is true.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;

    // Makes the change as one write of the file (see the contract): true
    // when the file holds it on return, false when the file was not at rest
    // and the change is put off to the next write. With putOff false a file
    // not at rest refuses the write instead (EAGAIN), as the last write of
    // a run must; a change put off before is then still kept. Raises
    // EIniFileException for a refused write.
    bool Update(const TIniFileChange& change, bool putOff = true);

    void WriteString(const QString& section, const QString& ident, const QString& value);
    // Decimal text, such as "35".
    void WriteInteger(const QString& section, const QString& ident, int value);
    // "1" for true, "0" for false.
    void WriteBool(const QString& section, const QString& ident, bool value);
    // General format, at most 15 significant digits, "." as decimal separator,
    // no trailing zeros: 1.0 gives "1", 0.25 gives "0.25".
    void WriteFloat(const QString& section, const QString& ident, double value);

    // WriteString made only when `when` holds for the key in the whole file
    // the write itself reads (the key's value, or nothing when the key is
    // absent). For defaults: a default is written only where the file, read
    // whole, lacks the key. Returns whether the file holds the value
    // because of it (false also when put off: the reads then say what it
    // will be); raises as WriteString does.
    bool WriteStringIf(const QString& section, const QString& ident, const QString& value,
                       const std::function<bool(const std::optional<QString>&)>& when);

    // True when a "[section]" line exists, also with no keys under it.
    bool SectionExists(const QString& section) const;
    // True when the section holds the key, whatever its value.
    bool ValueExists(const QString& section, const QString& ident) const;
    // Removes every line of the key in every copy of the section. Nothing is
    // written when the key is absent.
    void DeleteKey(const QString& section, const QString& ident);
    // Removes every copy of the section: its header and all lines up to the
    // next section. Nothing is written when the section is absent.
    void EraseSection(const QString& section);
    // The key names of the section, as written in the file, in file order.
    QStringList ReadSection(const QString& section) const;
    // The section names, as written in the file, in file order.
    QStringList ReadSections() const;

private:
    QString FFileName;
};

// What a whole reading of a settings file holds (IniFile.cpp).
struct TIniFileContent;

// The text of a settings file inside one Update: its reads see the file as
// read whole, with the change's own writes made so far. Same rules as
// TIniFile's reads and writes; nothing touches the disk until the change
// returns.
class TIniFileEdit {
public:
    // Starts from the bytes of a file (none when it did not exist).
    TIniFileEdit(QByteArray bytes, bool existed);
    ~TIniFileEdit();
    TIniFileEdit(const TIniFileEdit&) = delete;
    TIniFileEdit& operator=(const TIniFileEdit&) = delete;

    // True when a file was there when the change began.
    bool FileExisted() const { return FExisted; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    void WriteFloat(const QString& section, const QString& ident, double value);
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);

    // The text as changed.
    const QByteArray& Bytes() const { return FBytes; }

private:
    const TIniFileContent& Content() const;

    QByteArray FBytes;
    bool FExisted;
    mutable std::shared_ptr<const TIniFileContent> FContent;  // of FBytes, made when read
};

// A settings file read once and kept, for reads that come often (at every
// shot): its reads answer from memory by TIniFile's rules and touch no file.
//
// Contract:
// - Creating an object touches no file; until the first Refresh every read
//   gives its default.
// - Refresh brings the copy up to date by TIniFile's rules: it takes what
//   TIniFile's reads answer now, so a file read cut (an editor saving in
//   place) leaves the copy as it was. While the file is at rest and
//   unchanged that costs one stat of the path. An edit by hand, a
//   replacement by a rename and a write of the program are all seen by the
//   next Refresh, also an edit that keeps the size.
// - A missing file, one that cannot be read or something other than a file
//   at the path reads as empty, so that every read gives its default.
// - Thread-safe: Refresh and the reads may be called from any thread; a
//   read answers from the copy of the last Refresh of any thread.
class TIniFileSnapshot {
public:
    explicit TIniFileSnapshot(const QString& fileName);

    // True when the copy changed (the first Refresh always counts).
    bool Refresh();
    // True when something existed at the path (a link counting by its
    // target) at the last Refresh.
    bool Exists() const;

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    bool ValueExists(const QString& section, const QString& ident) const;

private:
    std::shared_ptr<const TIniFileContent> Content() const;

    QString FFileName;
    mutable std::mutex FMutex;
    std::shared_ptr<const TIniFileContent> FContent;  // null until the first Refresh
};
