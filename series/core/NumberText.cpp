#include "series/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "platform/core/FormatFloat.h"

namespace {

constexpr qsizetype MaxParseLength = 62;

bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Copies text into an ASCII buffer with ',' read as '.'. A character outside
// ASCII can be no part of a number, so it refuses the text at once.
bool CopyAscii(const QString& text, char* buffer) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0 || c > 0x7F) return false;
        buffer[i] = c == u',' ? '.' : static_cast<char>(c);
    }
    return true;
}

bool IsBlankOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

}  // namespace

namespace {

// Whether the characters from p to end are one decimal number as a whole,
// whatever their count: an optional sign, digits with at most one decimal
// point ('.', or ',' too where comma), an optional exponent. For ASCII text
// and for a string's UTF-16 in place alike.
template <typename Ch>
bool IsWholeNumber(const Ch* p, const Ch* end, bool comma) {
    const auto sign = [&] {
        if (p < end && (*p == Ch('+') || *p == Ch('-'))) ++p;
    };
    const auto digits = [&] {
        const Ch* from = p;
        while (p < end && *p >= Ch('0') && *p <= Ch('9')) ++p;
        return p - from;
    };
    sign();
    auto mantissa = digits();
    if (p < end && (*p == Ch('.') || (comma && *p == Ch(',')))) {
        ++p;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (p < end && (*p == Ch('e') || *p == Ch('E'))) {
        ++p;
        sign();
        if (digits() == 0) return false;
    }
    return p == end;
}

// Checks the grammar of a decimal number between begin and end
// (IsWholeNumber), blanks around it allowed. Returns where the number starts
// (after a '+', which from_chars refuses) and sets end past its last
// character; nullptr when it is none.
const char* DecimalNumberStart(const char* begin, const char*& end) {
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    if (!IsWholeNumber(begin, end, false)) return nullptr;
    return *begin == '+' ? begin + 1 : begin;
}

}  // namespace

// The grammar is checked here because from_chars alone would also take
// "inf", "nan" and hexadecimal forms and refuses a leading '+'.
bool ConvertDecimalAscii(const char* begin, const char* end, double& value) {
    const char* numberStart = DecimalNumberStart(begin, end);
    if (!numberStart) return false;
    double result = 0;
    const auto [last, error] =
        std::from_chars(numberStart, end, result, std::chars_format::general);
    if (error != std::errc() || last != end || !std::isfinite(result)) return false;
    value = result;
    return true;
}

bool ParseDotDouble(const QString& text, double& value) {
    // Called for every received line and every shot-list line on a rebuild:
    // a fixed buffer, no allocation.
    if (text.size() > MaxParseLength) return false;
    char buffer[MaxParseLength + 2];
    if (!CopyAscii(text, buffer)) return false;
    return ConvertDecimalAscii(buffer, buffer + text.size(), value);
}

bool IsShotValue(double value) {
    return std::isfinite(value) && std::fabs(value) <= MaxShotMagnitude;
}

bool IsListedValue(double value) {
    return std::isfinite(value) && std::fabs(value) <= MaxListedMagnitude;
}

bool ParseShotValue(const QString& text, double& value) {
    double parsed = 0.0;
    if (!ParseDotDouble(text, parsed) || !IsListedValue(parsed)) return false;
    value = parsed;
    return true;
}

QString FormatDot2(double value) {
    // Written with '.' directly: replacing the locale's separator afterwards
    // would leave lines that do not read back under a separator other than
    // ',' and '.'.
    const QString text = FormatFloat(QStringLiteral("0.##"), value, QLatin1Char('.'));
    if (text.size() <= MaxParseLength) return text;
    // From about 1e62 on, the picture writes more digits than a list line may
    // hold to be read back. The shortest exponent form ("1E62") reads back as
    // the very same double, and no rounding to two decimals is lost at that
    // size.
    return FloatToStrGeneral(value, 17);
}

QString FormatDot12(double value) {
    return FormatFloat(QStringLiteral("0.############"), value, QLatin1Char('.'));
}

QString ValuePicture(bool twoDigitIntegerPart, const QString& decFmt) {
    return (twoDigitIntegerPart ? QStringLiteral("00.") : QStringLiteral("0.")) + decFmt;
}

QString FormatValue(bool twoDigitIntegerPart, double value, const QString& decFmt) {
    return FormatFloat(ValuePicture(twoDigitIntegerPart, decFmt), value);
}

bool ParseNumberUnit(const QString& text, double& value, QString& unit) {
    const QString trimmed = TrimText(text);
    if (trimmed.isEmpty()) return false;
    qsizetype letter = 0;
    while (letter < trimmed.size() && !IsAsciiLetter(trimmed.at(letter))) ++letter;
    const QString numberText = TrimText(trimmed.left(letter));
    QString unitText;
    for (const QChar c : TrimText(trimmed.mid(letter)))
        if (!IsBlankOrTab(c)) unitText.append(c);

    std::string buffer(static_cast<std::size_t>(numberText.size()), '\0');
    if (!CopyAscii(numberText, buffer.data())) return false;
    double number = 0;
    if (!ConvertDecimalAscii(buffer.data(), buffer.data() + buffer.size(), number)) return false;
    value = number;
    unit = unitText.toLower();
    return true;
}

QString SanitizeLine(const QString& line) {
    QString clean;
    clean.reserve(line.size());
    for (const QChar c : line)
        if (c == QLatin1Char('\t') || c.unicode() >= 0x20) clean.append(c);
    return clean;
}

bool IsLogLine(const QString& line) {
    return TrimText(SanitizeLine(line)).startsWith(QLatin1String(LogLinePrefix));
}

namespace {

// Whether text (trimmed) is one number as a whole, ',' read as '.'. Checked
// in place, so a received line that is no number costs no copy.
bool IsNumberText(QStringView text) {
    const char16_t* begin = text.utf16();
    return IsWholeNumber(begin, begin + text.size(), true);
}

}  // namespace

bool IsNumberLine(const QString& line) {
    return IsNumberText(TrimText(SanitizeLine(line)));
}

bool ShotLineValue(const QString& line, double& value) {
    const QString trimmed = TrimText(SanitizeLine(line));
    return !trimmed.isEmpty() && ParseShotValue(trimmed, value);
}

bool ReceivedLineValue(const QString& line, double& value) {
    const QString clean = SanitizeLine(line);
    const QString trimmed = TrimText(clean);
    // A number as a whole is read whole: its last digits alone would make
    // "8.123e+02" the shot 2 and "1E62", the list's own form of a huge
    // value, the shot 62.
    if (IsNumberText(trimmed)) return ParseShotValue(trimmed, value);
    QString token;
    return ExtractNumberToken(clean, token) && ParseShotValue(token, value);
}

bool RebuildLineValue(const QString& line, double& value) {
    // A hexadecimal log line such as "LOG: 31 FF 0A" holds digits the line
    // rule would take for a velocity.
    return !IsLogLine(line) && ReceivedLineValue(line, value);
}

bool ExtractNumberToken(const QString& line, QString& token) {
    if (line.isEmpty()) return false;
    qsizetype end = line.size() - 1;
    const qsizetype nr = line.indexOf(QLatin1String("nr"));
    if (nr == 0) return false;
    if (nr > 0) {
        end = nr - 1;
        while (end >= 0 && IsBlankOrTab(line.at(end))) --end;
        if (end < 0) return false;
    }
    while (end >= 0 && !IsAsciiDigit(line.at(end))) --end;
    if (end < 0) return false;

    qsizetype start = end;
    qsizetype i = end - 1;
    bool separatorTaken = false;
    for (; i >= 0; --i) {
        const QChar c = line.at(i);
        if (IsAsciiDigit(c)) {
            start = i;
        } else if (!separatorTaken && (c == QLatin1Char('.') || c == QLatin1Char(','))) {
            separatorTaken = true;
            start = i;
        } else {
            break;
        }
    }
    if (i >= 0 && line.at(i) == QLatin1Char('-')) start = i;
    token = line.mid(start, end - start + 1);
    return true;
}

QString ValidDisplayFormat(const QString& text) {
    const QString picture = TrimText(text);
    bool valid = !picture.isEmpty() && picture.size() <= 6 && picture.at(0) == QLatin1Char('0');
    for (const QChar c : picture)
        if (c != QLatin1Char('0') && c != QLatin1Char('#')) valid = false;
    return valid ? picture : QString::fromLatin1(DefaultDecFmt);
}
