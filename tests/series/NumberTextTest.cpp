/*
 * Checks the number-text rules the series code relies on. ParseDotDouble reads one whole number
 * with a point or a comma, FormatDot2 and FormatDot12 write a point whatever the user's separator,
 * and FormatValue writes with the user's separator and a display picture. The line rules decide
 * what number, if any, a list line, a received line or a rebuilt line gives. Several tests run
 * under each of three separators set through LocaleGuard, so any dependence on the locale shows.
 * The read-back test ties writer and reader together: every line FormatDot2 writes parses back to
 * a value that writes the same line.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include <gtest/gtest.h>

#include <QString>

#include "platform/core/FormatFloat.h"
#include "series/core/NumberText.h"
#include "support/CoreSupport.h"

namespace {

// Neither a point nor a comma: the point-only writers must never produce it, and ParseDotDouble
// must refuse it inside a number.
const QChar ArabicSeparator(0x066B);

// Sets the user's decimal separator for one test and puts it back.
struct LocaleGuard {
    explicit LocaleGuard(QChar separator) : Separator(separator) {}
    // The separator holds only while the guard lives, so each loop pass below sets it again and
    // the next test starts from the user's own.
    TDecimalSeparatorScope Separator;
};

// A line and what a line rule (ShotLineValue, RebuildLineValue) makes of it.
struct TLineValueCase {
    QString Line;
    bool IsValue;
    // Read only when IsValue is true; a refused case may carry any number, such as 0.
    double Expected;
};

// Each line gives its number, or none and leaves the value as it was.
void ExpectLineValues(bool (*lineValue)(const QString&, double&),
                      std::span<const TLineValueCase> cases) {
    for (const TLineValueCase& c : cases) {
        // -1 is a sentinel no refused case may leave changed, so a rule that fails yet writes its
        // output shows up as a mismatch.
        double value = -1;
        EXPECT_EQ(lineValue(c.Line, value), c.IsValue) << c.Line.toStdString();
        EXPECT_DOUBLE_EQ(value, c.IsValue ? c.Expected : -1) << c.Line.toStdString();
    }
}

}  // namespace

// Spaces around the number are allowed, and 62 characters is the longest text taken, as the 61
// zeros and a 7 show.
TEST(ParseDotDouble, AcceptsOneNumberWithEitherSeparator) {
    struct Case {
        QString Text;
        double Expected;
    };
    const Case cases[] = {
        {"812,5", 812.5},  {"812.5", 812.5},   {"-3.25", -3.25},
        {"+2", 2},         {".5", 0.5},        {"12.", 12},
        {"-,5", -0.5},     {"0", 0},           {"1e3", 1000},
        {"2,5E-2", 0.025}, {" 812.3 ", 812.3}, {QString(61, '0') + "7", 7},  // 62 characters
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_TRUE(ParseDotDouble(c.Text, value)) << c.Text.toStdString();
        EXPECT_DOUBLE_EQ(value, c.Expected) << c.Text.toStdString();
    }
}

// value starts at 42 and must stay so: a failed parse writes nothing. Only spaces are trimmed, so
// "\t5" and "5\r" fail; two separators, an overflow such as 1e999, or 63 characters fail as well.
TEST(ParseDotDouble, RefusesAnythingElseAndKeepsTheValue) {
    const QString refused[] = {
        "",
        " ",
        "abc",
        "1,234.5",
        "12 m/s",
        "1.2.3",
        "-",
        ".",
        "+-5",
        "1e",
        "1e+",
        "inf",
        "nan",
        "0x10",
        "1e999",
        "\t5",
        "5\r",
        QString("5") + QChar(0),
        QString(62, '0') + "7",  // 63 characters
        QString(200, '1'),
        QString("8") + ArabicSeparator + "5",
        QString(QChar(0x0668)),  // an Arabic-Indic digit
    };
    for (const QString& text : refused) {
        double value = 42;
        EXPECT_FALSE(ParseDotDouble(text, value)) << text.toStdString();
        EXPECT_EQ(value, 42) << text.toStdString();
    }
}

// FormatDot2 rounds to at most two decimals and drops trailing zeros, and a value that rounds to
// zero loses its sign: -0.001 gives "0" but "-0.001" from FormatDot12, which keeps more digits
// (1905.12463867062).
TEST(FormatDot, WritesAPointWhateverTheLocale) {
    struct Case {
        double Value;
        const char* Dot2;
        const char* Dot12;
    };
    const Case cases[] = {
        {812, "812", "812"},
        {812.3, "812.3", "812.3"},
        {0.5, "0.5", "0.5"},
        {-3.25, "-3.25", "-3.25"},
        {247.58904 / 0.3048, "812.3", "812.3"},
        {304.8 * 1.0 / 3.0, "101.6", "101.6"},
        {123.45 / 0.06479891, "1905.12", "1905.12463867062"},
        {-0.001, "0", "-0.001"},
    };
    for (const QChar separator : {QChar('.'), QChar(','), ArabicSeparator}) {
        LocaleGuard guard(separator);
        for (const Case& c : cases) {
            EXPECT_EQ(FormatDot2(c.Value), c.Dot2) << c.Value;
            EXPECT_EQ(FormatDot12(c.Value), c.Dot12) << c.Value;
            double back = 0;
            // Parsing a written line and writing it again gives the same text, so a rounded value
            // is stable across rounds.
            ASSERT_TRUE(ParseDotDouble(FormatDot2(c.Value), back));
            EXPECT_EQ(FormatDot2(back), c.Dot2);
        }
    }
}

// 62 nines is still readable text, but its double is the same as 1e62 and so is written "1E62".
TEST(FormatDot2, EveryLineItWritesReadsBackAsTheSameValue) {
    const double nines62 = [] {
        double v = 0;
        EXPECT_TRUE(ParseDotDouble(QString(62, QLatin1Char('9')), v));
        return v;
    }();
    struct Case {
        double Value;
        const char* Text;  // nullptr: only the read-back is checked
    };
    const Case cases[] = {
        {1e61, nullptr},  // 62 digits: still the plain picture
        {1e62, "1E62"},
        {-1e62, "-1E62"},
        {nines62, "1E62"},
        {1.5e99, "1.5E99"},
        {-2.2250738585072014e-308, "0"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157E308"},
        {123456789012345.67, nullptr},
        {812.25, "812.25"},
    };
    for (const QChar separator : {QChar('.'), QChar(','), ArabicSeparator}) {
        LocaleGuard guard(separator);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Value);
            const QString text = FormatDot2(c.Value);
            if (c.Text) {
                EXPECT_EQ(text, QString::fromLatin1(c.Text));
            }
            // A written line must never be longer than the reader accepts.
            EXPECT_LE(text.size(), 62);
            double back = 0;
            ASSERT_TRUE(ParseDotDouble(text, back)) << text.toStdString();
            EXPECT_EQ(FormatDot2(back), text);
            // A list line beyond what the list holds reads back, but as no
            // value.
            double shot = 0;
            // Reading back is not enough for a list value: the shot rule also refuses any
            // magnitude above MaxListedMagnitude.
            EXPECT_EQ(ShotLineValue(text, shot), std::fabs(c.Value) <= MaxListedMagnitude);
            // From 1e15 up the exponent form keeps every digit, so the double itself comes back
            // exactly; below that the two-decimal rounding may drop digits and only the rewritten
            // text is compared.
            if (std::fabs(c.Value) >= 1e15) {
                EXPECT_EQ(back, c.Value);
            }
        }
    }
}

// In the picture a '0' forces a decimal and each '#' allows one more, trailing zeros dropped:
// "0##" gives 812 as "812.0" and 812.3456 as "812.346". TwoDigits pads the whole part to two
// digits, so 0 becomes "00.0".
TEST(FormatValue, UsesDecFmtAndTheUserSeparator) {
    struct Case {
        const char* DecFmt;
        QChar Separator;
        bool TwoDigits;
        double Value;
        QString Expected;
    };
    const Case cases[] = {
        {"0##", '.', false, 812.3, "812.3"},
        {"0##", '.', false, 812, "812.0"},
        {"0##", '.', false, 812.3456, "812.346"},
        {"0##", '.', true, 0, "00.0"},
        {"000", '.', true, 0, "00.000"},
        {"0", '.', false, 812.35, "812.4"},
        {"0#####", '.', false, 812.1234567, "812.123457"},
        {"0##", ',', false, 812.3, "812,3"},
        {"0##", ',', true, 0, "00,0"},
        {"0##", ArabicSeparator, false, 812.3, QString("812") + ArabicSeparator + "3"},
    };
    for (const Case& c : cases) {
        LocaleGuard guard(c.Separator);
        EXPECT_EQ(FormatValue(c.TwoDigits, c.Value, QString::fromLatin1(c.DecFmt)), c.Expected)
            << c.DecFmt << " " << c.Value;
    }
}

// The user's separator is not consulted: point and comma both stay decimal separators under either
// locale.
TEST(ParseDotDouble, IgnoresTheUserSeparator) {
    for (const QChar separator : {QChar(','), ArabicSeparator}) {
        LocaleGuard guard(separator);
        double value = 0;
        EXPECT_TRUE(ParseDotDouble("812.5", value));
        EXPECT_EQ(value, 812.5);
        EXPECT_TRUE(ParseDotDouble("812,25", value));
        EXPECT_EQ(value, 812.25);
    }
}

// The unit is lowercased with spaces and tabs removed. "1e6" reads as 1 with unit "e6", so the
// number part takes no exponent here. On failure neither output is touched.
TEST(ParseNumberUnit, SplitsNumberAndUnit) {
    struct Case {
        const char* Text;
        double Value;
        const char* Unit;
    };
    const Case cases[] = {
        {"16 MHz", 16, "mhz"},  {"16mhz", 16, "mhz"},   {"16 M Hz", 16, "mhz"},
        {"1,5kHz", 1.5, "khz"}, {" 50 m m ", 50, "mm"}, {"2.5 cm", 2.5, "cm"},
        {"0.25", 0.25, ""},     {"1e6", 1, "e6"},       {"-16 MHz", -16, "mhz"},
        {"5\tin", 5, "in"},
    };
    for (const Case& c : cases) {
        double value = 0;
        QString unit = "x";
        EXPECT_TRUE(ParseNumberUnit(c.Text, value, unit)) << c.Text;
        EXPECT_DOUBLE_EQ(value, c.Value) << c.Text;
        EXPECT_EQ(unit, c.Unit) << c.Text;
    }
    for (const char* text : {"kHz", "", "   ", "1.2.3 Hz", "12 / Hz"}) {
        double value = 7;
        QString unit = "x";
        EXPECT_FALSE(ParseNumberUnit(text, value, unit)) << text;
        EXPECT_EQ(value, 7);
        EXPECT_EQ(unit, "x");
    }
}

// Characters below space are dropped except tab, including CR, LF, NUL and ESC; 0x7F and
// characters above ASCII stay.
TEST(SanitizeLine, KeepsTabAndPrintableCharacters) {
    struct Case {
        QString Line;
        QString Expected;
    };
    const Case cases[] = {
        {"812.3\r", "812.3"},
        {"a\tb", "a\tb"},
        {QString("8") + QChar(0) + "1\n2\x1b", "812"},
        {QString("v") + QChar(0x7F) + QChar(0xE9), QString("v") + QChar(0x7F) + QChar(0xE9)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SanitizeLine(c.Line), c.Expected);
}

// The token is the last number before the first lowercase "nr", so "12 nr 3 nr 4" gives "12" and
// "Shot nr 17: 812.3" none; "NR" is no marker. A minus directly before digits joins them ("3-5"
// gives "-5"), and a second separator starts a new token ("1.2.3" gives "2.3").
TEST(ExtractNumberToken, FindsTheVelocity) {
    struct Case {
        const char* Line;
        const char* Token;  // nullptr: no token
    };
    const Case cases[] = {
        {"V=812.35 m/s", "812.35"},
        {"812,35 nr 17", "812,35"},
        {"812.3 m/s nr 5", "812.3"},
        {"812.3\tnr 5", "812.3"},
        {"Shot nr 17: 812.3", nullptr},
        {"nr 12", nullptr},
        {"nr", nullptr},
        {"   nr 5", nullptr},
        {"1.2.3", "2.3"},
        {"-3.5", "-3.5"},
        {"3-5", "-5"},
        {"- 5", "5"},
        {"a.5", ".5"},
        {"12.", "12"},
        {"NR 5", "5"},
        {"no digits here", nullptr},
        {"", nullptr},
        {"7", "7"},
        {"1,5.5", "5.5"},
        {"x 12 y 34 z", "34"},
        {"12 nr 3 nr 4", "12"},
    };
    for (const Case& c : cases) {
        QString token = "unchanged";
        const bool found = ExtractNumberToken(c.Line, token);
        if (c.Token) {
            EXPECT_TRUE(found) << c.Line;
            EXPECT_EQ(token, c.Token) << c.Line;
        } else {
            EXPECT_FALSE(found) << c.Line;
            EXPECT_EQ(token, "unchanged") << c.Line;
        }
    }
}

// A valid picture is a '0' followed by up to five '0' or '#', after trimming; anything else,
// including the seven-character "0000000", falls back to "0##".
TEST(ValidDisplayFormat, AcceptsZeroFirstPicturesOfUpToSixCharacters) {
    struct Case {
        const char* Text;
        const char* Expected;
    };
    const Case cases[] = {
        {"0", "0"},    {"000", "000"},     {"0#####", "0#####"}, {" 00 ", "00"},
        {"#0", "0##"}, {"0000000", "0##"}, {"0.0", "0##"},       {"0a", "0##"},
        {"", "0##"},   {"  ", "0##"},      {"0 0", "0##"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidDisplayFormat(c.Text), c.Expected) << c.Text;
}

// Every character up to space goes from both ends, NUL, tab, CR and LF included, but a no-break
// space stays.
TEST(TrimText, RemovesCharactersUpToSpace) {
    EXPECT_EQ(TrimText(QString("\t ") + QChar(0) + "a b\r\n"), "a b");
    EXPECT_EQ(TrimText(QString(QChar(0xA0)) + "a"), QString(QChar(0xA0)) + "a");
    EXPECT_EQ(TrimText(" \r"), "");
}

// Only a line that is one number as a whole counts, and only up to MaxListedMagnitude: 1e62
// converted to ft/s still counts while "3.3E62" and "1e63" do not. Log lines never count.
TEST(ShotLineValue, OnlyAWholeNumberLineIsAValue) {
    const TLineValueCase cases[] = {
        {"812.35", true, 812.35},
        {"  12,5\r", true, 12.5},
        {"-3", true, -3},
        {"V=812.35 m/s", false, 0},
        {"812,35 nr 17", false, 0},
        {"1E62", true, 1e62},                           // the largest shot
        {"3.280839895013123E62", true, 1e62 / 0.3048},  // that shot in ft/s
        {"-3.280839895013123E62", true, -1e62 / 0.3048},
        {"3.3E62", false, 0},
        {"1e63", false, 0},
        {"6.02e23", true, 6.02e23},
        {"1e3", true, 1000},
        {"8.123000000000000114e+02", true, 812.3},  // as numpy's savetxt writes it
        {"-1e308", false, 0},
        {QString(LogLinePrefix) + "12", false, 0},
        {QString(LogLinePrefix) + "31 FF 0A", false, 0},
        {"", false, 0},
        {" \t ", false, 0},
    };
    ExpectLineValues(ShotLineValue, cases);
}

// A line that is one number as a whole is that number on every path, in
// exponent form too: received (live), rebuilt (LOAD, REFRESH, FILTER) and
// read as a list line (cache, statistics, SAVE, CMP's file). A number beyond
// a value line is none, never the number of its last digits; any other line
// gives its last number, except to the readers of the list.
TEST(LineRules, ALineThatIsOneNumberIsThatNumberOnEveryPath) {
    struct Case {
        const char* Line;
        // Set only when ShotLineValue accepts the line.
        std::optional<double> Whole;     // the number of a line that is one
        // A received line and a rebuild must agree, so one field serves both.
        std::optional<double> Received;  // what a received line or a rebuild gives
    };
    const Case cases[] = {
        {"8.123000000000000114e+02", 812.3, 812.3},
        {" 1.5e3\r", 1500, 1500},
        {"6.02e23", 6.02e23, 6.02e23},
        {"2,5E-2", 0.025, 0.025},
        {"+1e2", 100, 100},
        {"1E62", 1e62, 1e62},  // the largest shot, as the list writes it
        {"-1E62", -1e62, -1e62},
        {"1.5E60", 1.5e60, 1.5e60},  // how a derived value of that size is written
        {"3.280839895013123E62", 1e62 / 0.3048, 1e62 / 0.3048},
        // Beyond a value line, or beyond the double range: no value at all.
        {"3.3E62", std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt},
        {"-1e308", std::nullopt, std::nullopt},
        {"1.7976931348623157E308", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"1.5e-400", std::nullopt, std::nullopt},
        // Not one number: the last number of the line.
        {"V=1.5e3 m/s", std::nullopt, 3},
        {"1.5e3 nr 4", std::nullopt, 3},
        {"e5", std::nullopt, 5},
        {"1e", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        const QString line = QString::fromLatin1(c.Line);
        double whole = -1;
        EXPECT_EQ(ShotLineValue(line, whole), c.Whole.has_value());
        if (c.Whole) {
            EXPECT_DOUBLE_EQ(whole, *c.Whole);
        }
        double received = -1;
        double rebuilt = -1;
        // The two must give the identical double, not merely a close one, so live values and
        // rebuilt ones compare equal.
        EXPECT_EQ(ReceivedLineValue(line, received), c.Received.has_value());
        EXPECT_EQ(RebuildLineValue(line, rebuilt), c.Received.has_value());
        if (!c.Received) continue;
        EXPECT_DOUBLE_EQ(received, *c.Received);
        EXPECT_EQ(rebuilt, received);
    }
}

// A line that is not one number gives its last number token, so a CSV row gives its last column.
// Only "LOG: " with its space marks a log line, trimmed first, and is passed over; "LOG:12" and
// "log: 12" are values.
TEST(RebuildLineValue, TakesTheNumberOfTheLineRuleAndPassesOverLogLines) {
    const TLineValueCase cases[] = {
        {"812.35", true, 812.35},
        {"  12,5\r", true, 12.5},
        {"-3", true, -3},
        {"V=812.35 m/s", true, 812.35},
        {"812 m/s", true, 812},
        {"812,35 nr 17", true, 812.35},
        {"1\t812,5\t7,02", true, 7.02},  // a CSV row: its last number
        {"1E62", true, 1e62},            // a huge value as the list writes it
        {"-1E62", true, -1e62},
        {"inf", false, 0},
        {"NAN", false, 0},
        {"Shot nr 17: 812.3", false, 0},
        {"abc", false, 0},
        {QString(LogLinePrefix) + "12", false, 0},
        {QString(LogLinePrefix) + "31 FF 0A", false, 0},
        {"  " + QString(LogLinePrefix) + "BLE: 2 devices", false, 0},
        {"LOG:12", true, 12},  // not the mark
        {"log: 12", true, 12},
        {QString(70, '9'), false, 0},  // a token too long to read
        {"", false, 0},
    };
    ExpectLineValues(RebuildLineValue, cases);
    // The mark must begin the trimmed line: "BLOG: x" contains it but is no log line.
    EXPECT_TRUE(IsLogLine(QStringLiteral(" LOG: x\r")));
    EXPECT_FALSE(IsLogLine(QStringLiteral("BLOG: x")));
    // Lines without a value drop out, the rest keep their order.
    EXPECT_EQ(RebuildLineValues({"800", "LOG: 31 FF 0A", "V=810 m/s", "", "x"}),
              (std::vector<double>{800, 810}));
}
