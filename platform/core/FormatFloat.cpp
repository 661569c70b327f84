/*
 * Turns doubles into text for number pictures, for general and fixed notation, and for exponent
 * forms that fit a width. Each path first turns the value into a TDecimal with ShortestDecimal. It
 * then rounds that digit string with RoundDigits and reads digits back by position through DigitAt
 * and IntegerDigits, so rounding acts on decimal text and not on the binary value. Values that are
 * not finite return early through NotFiniteText. The decimal separator comes from an atomic
 * override set for tests, or else from the system locale.
 */
#include "platform/core/FormatFloat.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string>

#include <QLocale>

namespace {

// Zero means no override. It is atomic because DecimalSeparator and SetDecimalSeparatorForTesting
// may run on different threads.
std::atomic<char16_t> GSeparatorOverride{0};

// A finite value as decimal digits: |value| = 0.D1D2D3... x 10^Point.
// Digits holds no leading or trailing zeros; it is empty for zero.
struct TDecimal {
    std::string Digits;
    int Point = 0;
    bool Negative = false;
};

// The shortest digits that read back as the same double. Rounding on them
// instead of on the binary value is what makes 2.675 round like its text.
TDecimal ShortestDecimal(double value) {
    TDecimal d;
    d.Negative = std::signbit(value);
    if (value == 0) return d;
    char buffer[64];
    // With no precision, scientific to_chars writes the shortest digits that round-trip, for
    // example 2.675 gives "2.675e+00", so Digits becomes "2675".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.') d.Digits.push_back(text[i]);
    int exponent = 0;
    std::string_view expText = text.substr(e + 1);
    if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    // Scientific text puts one digit before the point, while TDecimal puts every digit after it,
    // hence the +1: "1.5e+20" gives Digits "15" and Point 21.
    d.Point = exponent + 1;
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
    return d;
}

// Keeps the first keep digits, rounding half away from zero on the next one.
void RoundDigits(TDecimal& d, int keep) {
    if (keep >= static_cast<int>(d.Digits.size())) return;
    // A negative keep means even a carry cannot reach the first kept position. For example, 0.0009
    // to 2 decimals has Point -3 and keep -1, so it becomes zero.
    if (keep < 0) {
        d.Digits.clear();
        return;
    }
    // keep 0 can still round up: 0.006 to 2 decimals (Digits "6", Point -2) becomes Digits "1",
    // Point -1, which is 0.01.
    const bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9') {
            d.Digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.Digits[static_cast<std::size_t>(i)];
        } else {
            // Every kept digit was 9, so the carry adds a new leading digit. For 9.95 kept to 2
            // digits, "99" becomes "00", then "100" with Point 2, trimmed to "1", which is 10.
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Point;
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
}

char DigitAt(const TDecimal& d, int index) {
    // Positions outside Digits read as '0', which is how integer zeros and padded decimals get
    // produced.
    if (index < 0 || index >= static_cast<int>(d.Digits.size())) return '0';
    return d.Digits[static_cast<std::size_t>(index)];
}

// The integer digits of d, without leading zeros ("" below 1).
std::string IntegerDigits(const TDecimal& d) {
    std::string text;
    // Nothing is added when Point <= 0. Digits "15" with Point 3 gives "150".
    for (int i = 0; i < d.Point; ++i) text.push_back(DigitAt(d, i));
    return text;
}

QString NotFiniteText(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

}  // namespace

QChar DecimalSeparator() {
    const char16_t forced = GSeparatorOverride.load();
    if (forced != 0) return QChar(forced);
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

void SetDecimalSeparatorForTesting(QChar separator) {
    // A null QChar has code 0, which DecimalSeparator reads as no override.
    GSeparatorOverride.store(separator.unicode());
}

QString FormatFloat(const QString& picture, double value, QChar separator) {
    if (!std::isfinite(value)) return NotFiniteText(value);

    int integerPlaces = 0;
    int firstIntegerZero = -1;
    int decimals = 0;
    int requiredDecimals = 0;
    bool afterPoint = false;
    // Characters other than '.', '0' and '#' count nowhere. A second '.' just keeps afterPoint
    // set.
    for (const QChar c : picture) {
        if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (afterPoint) {
                ++decimals;
                // This ends as the position of the last '0' after the point: "0.0##" gives
                // decimals 3 and requiredDecimals 1.
                if (c == QLatin1Char('0')) requiredDecimals = decimals;
            } else {
                if (c == QLatin1Char('0') && firstIntegerZero < 0) firstIntegerZero = integerPlaces;
                ++integerPlaces;
            }
        }
    }
    // This counts the places from the first integer '0' to the point: "#00" gives firstIntegerZero
    // 1 and integerPlaces 3, so 2.
    const int requiredIntegers = firstIntegerZero < 0 ? 0 : integerPlaces - firstIntegerZero;

    TDecimal d = ShortestDecimal(value);
    // The keep count is measured from the first digit, so Point + decimals rounds at the last
    // decimal: 812.345 with "0.##" keeps 5 digits, "81235", which is 812.35.
    RoundDigits(d, d.Point + decimals);

    std::string integerPart = IntegerDigits(d);
    if (static_cast<int>(integerPart.size()) < requiredIntegers)
        integerPart.insert(0, static_cast<std::size_t>(requiredIntegers) - integerPart.size(), '0');
    std::string decimalPart;
    for (int i = 0; i < decimals; ++i) decimalPart.push_back(DigitAt(d, d.Point + i));
    while (static_cast<int>(decimalPart.size()) > requiredDecimals && decimalPart.back() == '0')
        decimalPart.pop_back();

    // For example ("#.#", 0.04): there are no integer digits, and the single decimal "0" is
    // dropped as optional.
    if (integerPart.empty() && decimalPart.empty()) return QStringLiteral("0");
    QString text;
    text.reserve(static_cast<qsizetype>(integerPart.size() + decimalPart.size() + 2));
    // Digits is empty exactly when the value rounds to zero, so "-0.0" never appears.
    if (d.Negative && !d.Digits.empty()) text.append(QLatin1Char('-'));
    text.append(QLatin1String(integerPart.data(), static_cast<qsizetype>(integerPart.size())));
    if (!decimalPart.empty()) {
        // The separator is written only when a decimal remains after trimming.
        text.append(separator);
        text.append(QLatin1String(decimalPart.data(), static_cast<qsizetype>(decimalPart.size())));
    }
    return text;
}

QString FormatFloat(const QString& picture, double value) {
    return FormatFloat(picture, value, DecimalSeparator());
}

QString FloatToStrGeneral(double value, int precision) {
    if (!std::isfinite(value)) return NotFiniteText(value);
    precision = std::clamp(precision, 1, 18);
    TDecimal d = ShortestDecimal(value);
    RoundDigits(d, precision);
    if (d.Digits.empty()) return QStringLiteral("0");

    std::string text;
    if (d.Negative) text.push_back('-');
    // Point -4 is the smallest value shown fixed (0.0000D..., at least 0.00001). A Point above
    // precision has too many integer digits for fixed notation.
    if (d.Point >= -4 && d.Point <= precision) {
        const std::string integerPart = IntegerDigits(d);
        text += integerPart.empty() ? std::string("0") : integerPart;
        if (static_cast<int>(d.Digits.size()) > d.Point) {
            text.push_back('.');
            // For Point <= 0, DigitAt gives leading zeros at the negative indexes: 0.001 (Point
            // -2) writes "0", "0", "1".
            for (int i = d.Point; i < static_cast<int>(d.Digits.size()); ++i)
                text.push_back(DigitAt(d, i));
        }
    } else {
        text.push_back(d.Digits.front());
        if (d.Digits.size() > 1) {
            text.push_back('.');
            text.append(d.Digits, 1, std::string::npos);
        }
        text.push_back('E');
        // The exponent is Point - 1 because scientific form has one digit before the point: 1e20
        // (Point 21) gives "1E20".
        text += std::to_string(d.Point - 1);
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString FloatToStrFixed(double value, int digits, QChar separator) {
    if (!std::isfinite(value)) return NotFiniteText(value);
    digits = std::clamp(digits, 0, 18);
    TDecimal d = ShortestDecimal(value);
    RoundDigits(d, d.Point + digits);
    // This is checked after rounding, because a carry can add an integer digit.
    if (!d.Digits.empty() && d.Point > 18) {
        QString text = FloatToStrGeneral(value, 18);
        text.replace(QLatin1Char('.'), separator);
        return text;
    }

    std::string integerPart = IntegerDigits(d);
    if (integerPart.empty()) integerPart.push_back('0');
    QString text;
    if (d.Negative && !d.Digits.empty()) text.append(QLatin1Char('-'));
    text.append(QLatin1String(integerPart.data(), static_cast<qsizetype>(integerPart.size())));
    if (digits > 0) {
        text.append(separator);
        // All digits decimals are written, padded with '0' past the rounded digits.
        for (int i = 0; i < digits; ++i) text.append(QLatin1Char(DigitAt(d, d.Point + i)));
    }
    return text;
}

double RoundToSignificantDigits(double value, int digits) {
    // Zero comes back as it is, so -0.0 keeps its sign.
    if (value == 0 || !std::isfinite(value)) return value;
    TDecimal d = ShortestDecimal(value);
    RoundDigits(d, std::clamp(digits, 1, 17));
    if (d.Digits.empty()) return value;
    // The kept digits as "0.D1D2...e<Point>", read in the "C" form whatever
    // the locale.
    std::string text = "0." + d.Digits + "e" + std::to_string(d.Point);
    double rounded = value;
    // The text has no sign, so the sign is put back after reading.
    const auto read = std::from_chars(text.data(), text.data() + text.size(), rounded);
    if (read.ec != std::errc()) return value;
    return d.Negative ? -rounded : rounded;
}

namespace {

// The exponent form of d with at most digits significant ones.
QString ExponentText(TDecimal d, int digits, QChar separator) {
    // d is a copy, so each call rounds the caller's unrounded digits afresh.
    RoundDigits(d, digits);
    if (d.Digits.empty()) return QStringLiteral("0");
    QString text;
    if (d.Negative) text.append(QLatin1Char('-'));
    text.append(QLatin1Char(d.Digits.front()));
    if (d.Digits.size() > 1) {
        text.append(separator);
        text.append(QLatin1String(d.Digits.data() + 1, qsizetype(d.Digits.size() - 1)));
    }
    text.append(QLatin1Char('E'));
    text.append(QString::number(d.Point - 1));
    return text;
}

}  // namespace

QString FormatFloatToFit(const QString& picture, double value,
                         const std::function<bool(const QString&)>& fits, QChar separator) {
    if (!std::isfinite(value)) return NotFiniteText(value);
    // The value is held to HeldDigits first, so neither the picture form nor an exponent form
    // shows digits the double does not hold.
    const double held = RoundToSignificantDigits(value, HeldDigits);
    const QString fixed = FormatFloat(picture, held, separator);
    if (fits(fixed)) return fixed;
    const TDecimal d = ShortestDecimal(held);
    // Fewer digits may give the same text once trailing zeros are dropped.
    QString last;
    // This tries the longest form first, down to one digit, and returns the first one fits
    // accepts.
    for (int digits = HeldDigits; digits >= 1; --digits) {
        QString text = ExponentText(d, digits, separator);
        if (text == last) continue;
        if (fits(text)) return text;
        last = std::move(text);
    }
    // When fits accepts none, this is the shortest form tried. A held 1e62 yields "1E62" at every
    // length, so it is tested once and returned even if fits refused it.
    return last;
}

QString FormatFloatToFit(const QString& picture, double value,
                         const std::function<bool(const QString&)>& fits) {
    return FormatFloatToFit(picture, value, fits, DecimalSeparator());
}
