// The list the memo lock keeps: a change of units rescales its values at
// full precision, and the units changed back give the kept lines back.
#include <gtest/gtest.h>

#include <vector>

#include <QString>
#include <QStringList>

#include "series/core/KeptList.h"
#include "series/core/NumberText.h"
#include "series/core/ShotSeries.h"

namespace {

constexpr double ToMetres = 0.3048;
constexpr double ToFeet = 3.280839895013123;

}  // namespace

TEST(KeptList, UnitsChangedAndChangedBackGiveTheKeptLines) {
    const QStringList kept = {"2665.17", "2665.18", "812,5", "V=800 m/s", "LOG: 31 FF", "note"};
    TKeptList list(kept);
    EXPECT_EQ(list.Size(), 6u);

    list.Scale(ToMetres);
    EXPECT_EQ(list.Lines(),
              QStringList({FormatDot2(2665.17 * ToMetres), FormatDot2(2665.18 * ToMetres),
                           FormatDot2(812.5 * ToMetres), "V=800 m/s", "LOG: 31 FF", "note"}));
    // The values of the value lines at full precision; a note gives its
    // number as a rebuild reads it, unscaled, and a log line none.
    const std::vector<double> metres = list.Values();
    ASSERT_EQ(metres.size(), 4u);
    EXPECT_DOUBLE_EQ(metres[0], 2665.17 * ToMetres);
    EXPECT_DOUBLE_EQ(metres[1], 2665.18 * ToMetres);
    EXPECT_DOUBLE_EQ(metres[2], 812.5 * ToMetres);
    EXPECT_EQ(metres[3], 800);

    // However often the units go there and back, the kept lines and values
    // come back as they were kept.
    for (int i = 0; i < 5; ++i) {
        list.Scale(ToFeet);
        EXPECT_EQ(list.Lines(), kept);
        EXPECT_EQ(list.Values(), (std::vector<double>{2665.17, 2665.18, 812.5, 800}));
        list.Scale(ToMetres);
    }
    list.Scale(1.0);
    EXPECT_EQ(list.Lines()[0], FormatDot2(2665.17 * ToMetres));
}

TEST(KeptList, AValueTheListCannotHoldInTheNewUnitLeaves) {
    // 2E62 m/s is a value line, but none in ft/s (beyond IsListedValue);
    // 1.7E308 is no value line and stays as it is.
    TKeptList list({"1000", "2E62", "1.7E308", "1E62"});
    list.Scale(ToFeet);
    EXPECT_EQ(list.Lines(),
              QStringList({FormatDot2(1000 * ToFeet), "1.7E308", FormatDot2(1e62 * ToFeet)}));
    list.Scale(ToMetres);
    EXPECT_EQ(list.Lines(), QStringList({"1000", "1.7E308", "1E62"}));
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

// A shot that arrives while the list is kept goes after the kept lines as the
// list line it would have been, and follows every change of units as the
// kept values do, in whichever unit it came.
TEST(KeptList, AShotThatArrivesFollowsTheUnitsAsTheKeptOnes) {
    TKeptList list({"800", "LOG: a", "810.25"});
    EXPECT_EQ(list.Append(820.456), "820.46");
    list.Scale(ToFeet);
    // Taken in the unit shown now (ft/s).
    EXPECT_EQ(list.Append(2700), "2700");
    EXPECT_EQ(list.Arrived(), 2);
    EXPECT_EQ(list.Lines(),
              QStringList({FormatDot2(800 * ToFeet), "LOG: a", FormatDot2(810.25 * ToFeet),
                           FormatDot2(820.456 * ToFeet), "2700"}));
    const std::vector<double> feet = list.Values();
    ASSERT_EQ(feet.size(), 4u);
    EXPECT_DOUBLE_EQ(feet[2], 820.456 * ToFeet);
    EXPECT_EQ(feet[3], 2700);

    list.Scale(ToMetres);
    EXPECT_EQ(list.Lines(),
              QStringList({"800", "LOG: a", "810.25", "820.46", FormatDot2(2700 * ToMetres)}));
    EXPECT_DOUBLE_EQ(list.Values()[3], 2700 * ToMetres);
    // Back and forth, each comes back as it came.
    for (int i = 0; i < 3; ++i) {
        list.Scale(ToFeet);
        EXPECT_EQ(list.Lines().last(), "2700");
        EXPECT_EQ(list.Values().back(), 2700);
        list.Scale(ToMetres);
        EXPECT_EQ(list.Lines()[3], "820.46");
        EXPECT_EQ(list.Values()[2], 820.456);
    }
}

// The kept lines and the shots behind them are cut as the shot list is: at
// ShotListCutAt lines back to the newest ShotListKept, and never beyond.
TEST(KeptList, ArrivalsAreCutAsTheShotListIs) {
    QStringList lines;
    for (int i = 0; i < ShotListKept; ++i) lines.append(QString::number(i));
    TKeptList list(lines);
    for (int i = 0; i < ShotListCutAt - ShotListKept; ++i) list.Append(20000 + i);
    EXPECT_EQ(list.Size(), std::size_t(ShotListCutAt));
    EXPECT_EQ(list.Lines().front(), "0");
    list.Append(30000);
    EXPECT_EQ(list.Size(), std::size_t(ShotListKept));
    EXPECT_EQ(list.Lines().front(), QString::number(ShotListCutAt + 1 - ShotListKept));
    EXPECT_EQ(list.Lines().back(), "30000");
    EXPECT_EQ(list.Arrived(), ShotListCutAt - ShotListKept + 1);
    for (int i = 0; i < 3 * ShotListCutAt; ++i) list.Append(i);
    EXPECT_LE(list.Size(), std::size_t(ShotListCutAt));
    EXPECT_EQ(list.Lines().back(), QString::number(3 * ShotListCutAt - 1));

    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Arrived(), 0);
    EXPECT_EQ(list.NextShotNumber(), 1);
}
