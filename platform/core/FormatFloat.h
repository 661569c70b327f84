#pragma once

#include <functional>

#include <QChar>
#include <QString>

// Number pictures and float-to-text conversions of the class library.
//
// Every conversion rounds on the shortest decimal text that reads back as the
// same double, so 2.675 (stored as 2.67499999...) rounds as the text "2.675"
// does. Halves round away from zero. No thousands separators are written.
// "NAN", "INF" and "-INF" stand for the values that are not finite.

// The user's decimal separator: the one set for testing, else the first
// character of the system locale's decimal point ('.' when it has none).
// Safe to call from any thread.
QChar DecimalSeparator();

// Makes DecimalSeparator() return separator; a null QChar restores the
// system locale. Tests call it so that no result depends on the machine.
void SetDecimalSeparatorForTesting(QChar separator);

// Formats value with a picture of '0', '#' and one '.':
// - before the '.', the digit positions from the first '0' on are always
//   shown (padded with 0); integer digits beyond the picture are always shown;
// - after the '.', each '0' or '#' is one decimal; the value is rounded to
//   that many decimals; decimals up to the last '0' are always shown, the
//   others only when they are not trailing zeros;
// - the separator is written only when a decimal follows it;
// - a negative value gets "-" unless every shown digit is 0.
// Other characters of the picture are ignored. A picture that shows no digit
// at all for the value gives "0".
// Examples: ("0.##", 812.3) "812.3"; ("00.0", 0) "00.0"; ("0.0##", 812) "812.0".
QString FormatFloat(const QString& picture, double value, QChar separator);

// FormatFloat with DecimalSeparator().
QString FormatFloat(const QString& picture, double value);

// The general format: at most precision significant digits (1..18), trailing
// zeros dropped, '.' as separator. Fixed notation while the value is 0.00001
// or more in magnitude and has at most precision integer digits, otherwise
// scientific notation with a capital E, a '-' for a negative exponent and no
// padding: 1 -> "1", 0.1 -> "0.1", 1e-7 -> "1E-7", 1e20 -> "1E20",
// 123456.789 -> "123456.789".
QString FloatToStrGeneral(double value, int precision = 15);

// Fixed notation with digits decimals (0..18), always shown, and separator.
// A value with more than 18 integer digits is written in the general format
// with precision 18 instead.
QString FloatToStrFixed(double value, int digits, QChar separator = QLatin1Char('.'));

// A value and the picture it is shown with.
struct TPicturedValue {
    QString Picture;
    double Value = 0;
};

// The significant digits a double holds for certain (DBL_DIG): any decimal of
// at most that many digits reads back from the double nearest to it.
inline constexpr int HeldDigits = 15;

// value rounded to at most digits (1..17) significant decimal digits, on its
// shortest text, halves away from zero, and read back as the nearest double:
// its own shortest text then has at most those digits. A value of 0 or one
// that is not finite comes back unchanged. Axis labels and the value labels
// show values through it, so none shows digits a value does not hold:
// (1e62 / 3, 15) gives 3.33333333333333e61, not 3.3333333333333334e61.
double RoundToSignificantDigits(double value, int digits);

// A value for a place of limited width, whatever its size: fits says whether
// a text fits the place.
// - FormatFloat(picture, value held to HeldDigits) when fits takes it;
// - otherwise the exponent form with the separator, "E" and the exponent
//   (a '-' for a negative one), with the most significant digits, at most
//   HeldDigits, that fits takes, trailing zeros dropped: 1E62,
//   3.33333333333333E61, 3.3E61, -1,5E20;
// - the one-digit exponent form when fits takes none.
// Values that are not finite as FormatFloat writes them.
QString FormatFloatToFit(const QString& picture, double value,
                         const std::function<bool(const QString&)>& fits, QChar separator);

// FormatFloatToFit with DecimalSeparator().
QString FormatFloatToFit(const QString& picture, double value,
                         const std::function<bool(const QString&)>& fits);
