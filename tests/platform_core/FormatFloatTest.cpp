/*
 * Checks the decimal-formatting helpers against tables of inputs and expected text. FormatFloat
 * renders a value through a picture of '0' and '#' digit positions, using the separator it is
 * given or, without one, the one DecimalSeparator() reports, which tests can override.
 * FloatToStrGeneral and FloatToStrFixed give general and fixed forms, RoundToSignificantDigits
 * rounds a double, and FormatFloatToFit falls back from the picture to exponent forms when a
 * predicate rejects the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QLocale>
#include <QString>

#include "platform/core/FormatFloat.h"
#include "support/CoreSupport.h"

namespace {

// Restores the system separator however a test ends.
struct PictureCase {
    // Each '0' forces a digit and each '#' shows one only when nonzero, so "0.##" turns 812 into
    // "812" but "0.0##" turns it into "812.0".
    const char* Picture;
    double Value;
    const char* Expected;  // written with '.'; the test swaps in the separator
};

// Each expected text holds '.' only as the decimal point, since every '.' is swapped for the
// separator under test.
const PictureCase PictureCases[] = {
    // "0": whole numbers, halves away from zero, no "-0".
    {"0", 0, "0"},
    {"0", 0.5, "1"},
    {"0", 2.5, "3"},
    {"0", -0.5, "-1"},
    {"0", -0.4, "0"},
    {"0", 123456789012.0, "123456789012"},
    // Fixed decimals.
    {"0.0", 812.34, "812.3"},
    {"0.0", 812.35, "812.4"},
    {"0.0", -0.04, "0.0"},
    {"0.0", -0.05, "-0.1"},
    {"0.0", 1e20, "100000000000000000000.0"},
    {"0.00", 0, "0.00"},
    {"0.00", 360, "360.00"},
    {"0.00", 2.675, "2.68"},  // the double lies below 2.675; its text does not
    {"0.00", 1.005, "1.01"},
    {"0.00", 9.995, "10.00"},
    {"0.00", -1.005, "-1.01"},
    {"0.000", 812, "812.000"},
    // Two-digit integer part.
    {"00.0", 0, "00.0"},
    {"00.0", 5, "05.0"},
    {"00.0", 123.45, "123.5"},
    {"00.0##", 0, "00.0"},
    {"00.0##", 7.25, "07.25"},
    // Optional decimals.
    {"0.##", 812, "812"},
    {"0.##", 812.3, "812.3"},
    {"0.##", 0.5, "0.5"},
    {"0.##", -3.25, "-3.25"},
    {"0.##", 0.004, "0"},
    {"0.##", 0.005, "0.01"},
    {"0.##", -0.004, "0"},
    {"0.##", 1.999, "2"},
    {"0.0##", 812, "812.0"},
    {"0.0##", 812.3456, "812.346"},
    {"0.0##", -0.1, "-0.1"},
    {"0.###", 500000, "500000"},
    {"0.###", 0.0004, "0"},
    {"0.###", 1234.5678, "1234.568"},
    {"0.0#####", 812.123456789, "812.123457"},
    {"0.############", 0.1 + 0.2, "0.3"},
    {"0.############", 1.0 / 3.0, "0.333333333333"},
    {"0.############", 1905.1246386706196, "1905.12463867062"},
    {"0.############", 5e-13, "0.000000000001"},
    {"0.############", 4e-13, "0"},
    // '#' before the point and digit positions after the first '0'.
    {"#.##", 0.5, ".5"},
    {"0#", 5, "05"},
    {"#0", 5, "5"},
};

}  // namespace

// Each case runs twice per separator: once with the separator passed in, once without it so
// FormatFloat must take it from DecimalSeparator().
TEST(FormatFloat, PicturesUnderBothSeparators) {
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        for (const PictureCase& c : PictureCases) {
            const QString expected =
                QString::fromLatin1(c.Expected).replace(QLatin1Char('.'), separator);
            EXPECT_EQ(FormatFloat(QString::fromLatin1(c.Picture), c.Value, separator), expected)
                << c.Picture << " " << c.Value << " separator " << QString(separator).toStdString();
            // The guard lives for one iteration, so the first call above runs before it exists and
            // the next separator starts from a fresh guard.
            TDecimalSeparatorScope guard(separator);
            EXPECT_EQ(FormatFloat(QString::fromLatin1(c.Picture), c.Value), expected)
                << c.Picture << " " << c.Value << " from DecimalSeparator()";
        }
    }
}

// Non-finite values ignore the picture and precision and come back as their uppercase names, with
// a minus kept for negative infinity.
TEST(FormatFloat, ValuesThatAreNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FormatFloat("0.00", std::nan(""), '.'), "NAN");
    EXPECT_EQ(FormatFloat("0.00", inf, '.'), "INF");
    EXPECT_EQ(FormatFloat("0.00", -inf, '.'), "-INF");
    EXPECT_EQ(FloatToStrGeneral(inf), "INF");
    EXPECT_EQ(FloatToStrFixed(-inf, 2), "-INF");
}

TEST(FormatFloat, SeparatorOverrideAndRestore) {
    // A separator other than '.' or ',' shows the override is used verbatim; 1.25 at one decimal
    // rounds up to "1", separator, "3".
    SetDecimalSeparatorForTesting(QChar(0x066B));
    EXPECT_EQ(DecimalSeparator(), QChar(0x066B));
    EXPECT_EQ(FormatFloat("0.0", 1.25), QString("1") + QChar(0x066B) + "3");
    // A null QChar clears the override, after which the system locale's first decimal-point
    // character is reported, or '.' if the locale gives none.
    SetDecimalSeparatorForTesting(QChar());
    const QString system = QLocale::system().decimalPoint();
    EXPECT_EQ(DecimalSeparator(), system.isEmpty() ? QChar('.') : system.at(0));
}

TEST(FloatToStrGeneral, FixedAndScientificForms) {
    struct Case {
        double Value;
        int Precision;
        const char* Expected;
    };
    const Case cases[] = {
        {0, 15, "0"},
        {1, 15, "1"},
        {8, 15, "8"},
        {0.1, 15, "0.1"},
        {-2.5, 15, "-2.5"},
        {0.1 + 0.2, 15, "0.3"},
        {123.45 * 0.06479891, 15, "7.9994254395"},
        {123456.789, 15, "123456.789"},
        {0.00001, 15, "0.00001"},
        {0.000015, 15, "0.000015"},
        {0.0000099, 15, "9.9E-6"},
        {1e-7, 15, "1E-7"},
        {-1e-7, 15, "-1E-7"},
        {999999999999999.0, 15, "999999999999999"},
        {1e15, 15, "1E15"},
        {9999999999999999.0, 15, "1E16"},
        {1e20, 15, "1E20"},
        {1234567890123456789.0, 15, "1.23456789012346E18"},
        {1.0 / 3.0, 15, "0.333333333333333"},
        {2.675, 3, "2.68"},
        {123456, 3, "1.23E5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStrGeneral(c.Value, c.Precision), c.Expected)
            << c.Value << " precision " << c.Precision;
}

// Exactly Digits decimals are shown, halves round away from zero, a result rounding to zero
// carries no minus, Digits of 0 prints no separator, and 1e20 falls back to "1E20".
TEST(FloatToStrFixed, DecimalsAlwaysShown) {
    struct Case {
        double Value;
        int Digits;
        QChar Separator;
        const char* Expected;
    };
    const Case cases[] = {
        {1, 3, '.', "1.000"},
        {300 / 0.3048, 3, '.', "984.252"},
        {300 / 0.3048, 3, ',', "984,252"},
        {123.45 / 0.06479891, 6, '.', "1905.124639"},
        {2.675, 2, '.', "2.68"},
        {-0.0001, 3, '.', "0.000"},
        {-12.5, 0, '.', "-13"},
        {0.5, 0, '.', "1"},
        {5, 0, ',', "5"},
        {1e20, 2, ',', "1E20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStrFixed(c.Value, c.Digits, c.Separator), c.Expected)
            << c.Value << " digits " << c.Digits;
}

// The result stays a double; 1.25 to two digits gives 1.3 and 9.995 to three gives 10.0, so halves
// are decided on the value's shortest text rather than its binary value.
TEST(RoundToSignificantDigits, KeepsOnlyTheDigitsAsked) {
    struct Case {
        double Value;
        int Digits;
        double Expected;
    };
    const Case cases[] = {
        {1e62 / 3, 15, 3.33333333333333e61},
        {2.0 / 3, 15, 0.666666666666667},
        {-2.0 / 3, 3, -0.667},
        {9.995, 3, 10.0},
        {812.3, 15, 812.3},
        {0.1 + 0.2, 15, 0.3},
        {4.5000000000000001e36, 2, 4.5e36},
        {0, 15, 0},
        {1.25, 2, 1.3},  // halves away from zero, on the shortest text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(RoundToSignificantDigits(c.Value, c.Digits), c.Expected);
    }
    // Infinity passes through unchanged instead of being rounded.
    EXPECT_TRUE(std::isinf(RoundToSignificantDigits(INFINITY, 15)));
}

TEST(FormatFloatToFit, PictureWhileItFitsThenTheExponentFormThatFits) {
    // A place of `room` characters.
    const auto within = [](int room) {
        // The predicate accepts any text no longer than room characters.
        return [room](const QString& text) { return text.size() <= room; };
    };
    struct Case {
        const char* Picture;
        double Value;
        int Room;
        const char* Expected;
    };
    // When no form fits, the shortest exponent form is still returned, as "8E2" for room 2;
    // otherwise the most significant digits that fit are kept, up to 15, and 9.96e20 in room 5
    // rounds up to "1E21".
    const Case cases[] = {
        {"0.0", 812.34, 10, "812.3"},
        {"0.0", 812.34, 2, "8E2"},
        {"0.00", 1e62, 80, "100000000000000000000000000000000000000000000000000000000000000.00"},
        {"0.0", 1e62, 10, "1E62"},
        {"0.0", -1e62, 10, "-1E62"},
        {"0.0", 1e62 / 3, 30, "3,33333333333333E61"},
        {"0.0", 1e62 / 3, 8, "3,333E61"},
        {"0.0", 1e62 / 3, 1, "3E61"},
        {"0.0", 9.96e20, 5, "1E21"},
        {"0.0##", 123456789012.3456, 12, "1,2345679E11"},
        // The picture's text holds at most the 15 digits a double holds.
        {"0.0", 1e62 / 3, 80, "33333333333333300000000000000000000000000000000000000000000000,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Picture) + " " + std::to_string(c.Room));
        EXPECT_EQ(FormatFloatToFit(QString::fromLatin1(c.Picture), c.Value, within(c.Room),
                                   QLatin1Char(',')),
                  QString::fromLatin1(c.Expected).replace(QLatin1Char('.'), QLatin1Char(',')));
    }
    // A NaN yields "NAN" even though it is longer than the one character allowed.
    EXPECT_EQ(FormatFloatToFit(QStringLiteral("0.0"), NAN, within(1), QLatin1Char('.')),
              QStringLiteral("NAN"));
}
