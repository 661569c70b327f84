// The list the memo lock keeps: a change of units rescales its values at
// full precision, and the units changed back give the kept lines back.
#include <gtest/gtest.h>

#include <vector>

#include <QString>
#include <QStringList>

#include "series/core/KeptList.h"
#include "series/core/NumberText.h"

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
