// The chronograph line and the shot-list line: SanitizeLine,
// ExtractNumberToken, ParseDotDouble, ShotLineValue and FormatDot2.
//
// Properties: a sanitized line holds no control character but TAB; a token is
// a part of its line and, up to 62 characters, always a number; a refused
// text leaves the value alone; every value the intake lists is written so
// that it reads back as the value the line shows; a line that is one number
// is that number (or none) on every path, in exponent form too, and any
// other line gives its token's number; a rebuild takes from a line what the
// live path takes, log lines aside.
#include <cmath>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "series/core/NumberText.h"

namespace {

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The line a value becomes in the shot list reads back, and reads back to the
// same line again.
void CheckListed(double value) {
    if (!IsListedValue(value)) return;
    const QString text = FormatDot2(value);
    double back = 0;
    fuzz::Require(ShotLineValue(text, back), "a listed value reads back", text);
    fuzz::Require(FormatDot2(back) == text, "a listed value reads back unchanged", text);
    if (std::fabs(value) >= 1e15)
        fuzz::Require(back == value, "a large listed value is the same double", text);
}

void CheckParse(const QString& text) {
    const double sentinel = -0.0;
    double value = sentinel;
    if (ParseDotDouble(text, value)) {
        fuzz::Require(text.size() <= 62, "no text above 62 characters is read", text);
        fuzz::Require(std::isfinite(value), "a read value is finite", text);
        double again = 0;
        if (!IsListedValue(value)) {
            fuzz::Require(!ShotLineValue(text, again), "such a number is no list value", text);
            return;
        }
        fuzz::Require(ShotLineValue(text, again) && SameBits(again, value),
                      "a number is a list value", text);
        CheckListed(value);
    } else {
        fuzz::Require(SameBits(value, sentinel), "a refused text leaves the value", text);
    }
}

// The rules of a whole line: received, rebuilt and as a list line.
void CheckLineRules(const QString& line, const QString& token) {
    double received = 0;
    double whole = 0;
    double byToken = 0;
    const bool receivedValue = ReceivedLineValue(line, received);
    if (IsNumberLine(line)) {
        // One number as a whole is that number or none, never its token's.
        const bool wholeValue = ShotLineValue(line, whole);
        fuzz::Require(receivedValue == wholeValue && (!wholeValue || SameBits(received, whole)),
                      "a number line is its number on every path", line);
    } else {
        fuzz::Require(!ShotLineValue(line, whole), "only a number line is a list value", line);
        const bool tokenValue = !token.isNull() && ParseShotValue(token, byToken);
        fuzz::Require(receivedValue == tokenValue && (!tokenValue || SameBits(received, byToken)),
                      "any other line gives its token's number", line);
    }
    // A rebuild (LOAD, REFRESH) takes what a received line gives, log lines
    // aside.
    double rebuilt = 0;
    const bool rebuiltValue = RebuildLineValue(line, rebuilt);
    if (IsLogLine(line)) {
        fuzz::Require(!rebuiltValue, "a log line gives no value", line);
    } else {
        fuzz::Require(
            rebuiltValue == receivedValue && (!rebuiltValue || SameBits(rebuilt, received)),
            "a rebuilt line gives what a received line gives", line);
    }
}

void CheckLine(const QString& raw) {
    const QString line = SanitizeLine(raw);
    for (const QChar c : line)
        fuzz::Require(c == QLatin1Char('\t') || c.unicode() >= 0x20,
                      "a sanitized line holds no control character", line);
    fuzz::Require(SanitizeLine(line) == line, "sanitizing twice changes nothing", line);

    QString token = QStringLiteral("untouched");
    if (!ExtractNumberToken(line, token)) {
        fuzz::Require(token == QLatin1String("untouched"), "no token leaves the token", line);
        CheckLineRules(line, QString());
        return;
    }
    fuzz::Require(!token.isEmpty() && line.contains(token), "the token is part of the line", token);
    const QChar last = token.back();
    fuzz::Require(last >= QLatin1Char('0') && last <= QLatin1Char('9'), "the token ends in a digit",
                  token);
    int separators = 0;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const QChar c = token.at(i);
        if (c == QLatin1Char('.') || c == QLatin1Char(','))
            ++separators;
        else if (c == QLatin1Char('-'))
            fuzz::Require(i == 0, "a sign stands first", token);
        else
            fuzz::Require(c >= QLatin1Char('0') && c <= QLatin1Char('9'), "a token holds digits",
                          token);
    }
    fuzz::Require(separators <= 1, "a token has at most one separator", token);
    double value = 0;
    if (token.size() <= 62)
        fuzz::Require(ParseDotDouble(token, value), "a token of up to 62 characters reads", token);
    CheckParse(token);

    CheckLineRules(line, token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // As the serial link hands it over, and as typed or loaded text.
    CheckLine(fuzz::Latin1(bytes));
    CheckLine(fuzz::Text(bytes));
    CheckParse(fuzz::Text(bytes));
    // Any double at all, as counter conversion or unit rescaling may make it.
    if (size >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        CheckListed(value);
    }
    return 0;
}
