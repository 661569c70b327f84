#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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
// - Reads answer only from a whole reading of the file. A reading is whole
//   when the open file's identity, size and change times are the same
//   before and after its bytes were read and the bytes are as many as the
//   size. A file that an editor is saving in place (emptied, then written)
//   can be whole and still cut: a reading that lost what a cut loses
//   against the last reading taken (the keys from some point of the file
//   on, all of them when it is empty or gone, or the line end of its last
//   line; not a key in the middle), while the file changed
//   recently (its times lie within two time steps of the clock, or in the
//   future, or did not move though the bytes did) is held back until the
//   same bytes have been seen for two time steps and a second, and
//   meanwhile every read answers from the last reading taken. The time step
//   is two seconds where the file system keeps no fractions of a second
//   (FAT), else a tenth of one. So the last keys of the file, deleted by
//   hand, count a moment later; any other edit counts at once.
// - The last reading taken is kept per path, process-wide: while the file
//   keeps its identity, size and change times and has settled (times older
//   than two time steps, or the same bytes seen for two time steps) a read
//   costs one stat.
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
//   a new file uses LF. A write that leaves the file's bytes as they are
//   touches nothing, so a complete read-only file reads and "writes" fine.
// - A write is on the disk when the call returns. The new file replaces the
//   old one in a single step through WriteFileReplacing (a unique temporary
//   file in the same folder, then a rename), keeping the old file's
//   permissions and owner, so a failed write leaves the old file intact. A
//   write is made only from a whole reading that is not held back (above)
//   and that has settled: this program's own last write, a file whose times
//   are older than two time steps, or one whose bytes stayed the same for
//   two time steps on the steady clock (so file times in the future, or a
//   clock set back, cost a write one such wait, never a refusal). It replaces
//   the file only while it is still the file that was read, else the write
//   starts again. A file that does not settle within two time steps and
//   half a second (measured on the steady clock) refuses the write (EAGAIN)
//   rather than be replaced by what it held half written; so does a file
//   held back as cut that the write, waiting, would otherwise take. A file without any write
//   permission bit is never replaced, also for root. A refused write
//   (missing or unwritable folder, read-only file, disk error) raises
//   EIniFileException and changes nothing. A symbolic link is written
//   through to its target, also one whose target does not exist yet.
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

    void WriteString(const QString& section, const QString& ident, const QString& value);
    // Decimal text, such as "35".
    void WriteInteger(const QString& section, const QString& ident, int value);
    // "1" for true, "0" for false.
    void WriteBool(const QString& section, const QString& ident, bool value);
    // General format, at most 15 significant digits, "." as decimal separator,
    // no trailing zeros: 1.0 gives "1", 0.25 gives "0.25".
    void WriteFloat(const QString& section, const QString& ident, double value);

    // WriteString made only when `when` holds for the key in the whole,
    // settled reading the write itself makes (the key's value, or nothing
    // when the key is absent), in the same step as the write. For defaults:
    // a default is written only where the file, read whole, lacks the key.
    // Returns whether it wrote; raises as WriteString does.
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

// A settings file read once and kept, for reads that come often (at every
// shot): its reads answer from memory by TIniFile's rules and touch no file.
//
// Contract:
// - Creating an object touches no file; until the first Refresh every read
//   gives its default.
// - Refresh brings the copy up to date by TIniFile's rules: it takes the
//   file's last reading that TIniFile would answer from, so a file read cut
//   (an editor saving in place) leaves the copy as it was. While the file
//   has settled and is unchanged that costs one stat of the path. An edit
//   by hand, a replacement by a rename and a write of the program are all
//   seen by the next Refresh, also an edit that keeps the size.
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

// Starts the process's knowledge of the file afresh, as at a program's
// start: the next reading is taken whatever the last one held (see
// TIniFile: a reading that lost keys is otherwise held back for a moment).
void ForgetIniFileReadings(const QString& fileName);

// Tests: the clocks by which the settings file judges whether a file has
// settled, for the life of the object: the wall clock (which file times,
// stamped by the real clock, are compared with) runs as the real one, moved
// by the test; the steady clock (on which every wait and every "the same
// bytes for so long" is measured) stands still at its reading at
// construction until the test or a wait moves it. A wait for a file to
// settle moves the steady clock by its pause instead of sleeping. An object
// made while another lives takes over until it ends; the real clocks come
// back with the last one.
class TIniFileTestClock {
public:
    TIniFileTestClock();
    ~TIniFileTestClock();
    TIniFileTestClock(const TIniFileTestClock&) = delete;
    TIniFileTestClock& operator=(const TIniFileTestClock&) = delete;

    // Time passes: both clocks move on, so files look older by the step.
    void Advance(std::chrono::nanoseconds step);
    // The wall clock alone is set (back, for a negative step): file times
    // then lie ahead of it, as on a share whose server runs ahead.
    void MoveWallClock(std::chrono::nanoseconds step);

private:
    friend struct TIniFileClocks;
    std::chrono::nanoseconds FWallOffset;  // ahead of the real wall clock
    std::chrono::steady_clock::time_point FSteady;
    TIniFileTestClock* FOuter;
};
