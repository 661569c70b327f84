// The shown shot series without its widgets.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "series/core/ShotSeries.h"

namespace {

// Builds count consecutive doubles starting at first, so Range(1, 3) gives 1, 2, 3; count must not
// be negative, since it is cast to size_t for the vector's size.
std::vector<double> Range(int first, int count) {
    std::vector<double> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), double(first));
    return values;
}

}  // namespace

// CutCount(n) is 0 up to and including ShotListCutAt; past that it is n - ShotListKept, the number
// of oldest values to drop so that ShotListKept remain.
TEST(ShotSeries, OneCutForListCacheAndChart) {
    EXPECT_EQ(TShotSeries::CutCount(0), 0);
    EXPECT_EQ(TShotSeries::CutCount(ShotListCutAt), 0) << "no cut up to the limit";
    EXPECT_EQ(TShotSeries::CutCount(ShotListCutAt + 1), ShotListCutAt + 1 - ShotListKept);
    EXPECT_EQ(TShotSeries::CutCount(ShotListCutAt + 50), ShotListCutAt + 50 - ShotListKept);
}

TEST(ShotSeries, AppendKeepsTheLastValuesOncePastTheCut) {
    TShotSeries series;
    EXPECT_GE(series.VelocityCache().capacity(), std::size_t(ShotListKept));
    series.RebuildVelocityCache(Range(0, ShotListCutAt), true);
    ASSERT_EQ(series.VelocityCache().size(), std::size_t(ShotListCutAt));
    // The cache holds 0 .. ShotListCutAt-1 and gets -1 appended, ShotListCutAt + 1 values in all;
    // dropping CutCount of them leaves ShotListKept, starting at the value ShotListCutAt + 1 -
    // ShotListKept.
    series.AppendShot(-1, true, TShotSeries::CutCount(ShotListCutAt + 1));
    ASSERT_EQ(series.VelocityCache().size(), std::size_t(ShotListKept));
    EXPECT_EQ(series.VelocityCache().front(), double(ShotListCutAt + 1 - ShotListKept));
    EXPECT_EQ(series.VelocityCache().back(), -1);
}

TEST(ShotSeries, AppendDropsTheValuesOfTheLinesCut) {
    struct Case {
        int Drop;
        std::vector<double> Left;
    };
    // The cache {1, 2, 3} gets 9 appended before the drop: -1 and 0 drop nothing, 2 leaves {3, 9},
    // and 4 or 7, at or past the size, empty it.
    const Case cases[] = {{-1, {1, 2, 3, 9}}, {0, {1, 2, 3, 9}}, {2, {3, 9}}, {4, {}}, {7, {}}};
    for (const Case& c : cases) {
        TShotSeries series;
        series.RebuildVelocityCache(std::vector<double>{1, 2, 3}, true);
        series.AppendShot(9, true, c.Drop);
        EXPECT_EQ(series.VelocityCache(), c.Left) << "drop " << c.Drop;
    }
}

TEST(ShotSeries, LiveShotsCountWithTheirSumOfSquares) {
    TShotSeries series;
    // AppendShot returns the new shot count, and NextX stays one past it.
    EXPECT_EQ(series.AppendShot(800, true, 0), 1);
    EXPECT_EQ(series.AppendShot(810, true, 0), 2);
    EXPECT_EQ(series.AppendShot(790, true, 0), 3);
    EXPECT_EQ(series.NextX(), 4);
    EXPECT_EQ(series.Stats().Count, 3);
    // The mean is 2400 / 3 = 800, and the sum of squares is kept in the value's own unit.
    EXPECT_DOUBLE_EQ(series.Stats().Mean, 800);
    EXPECT_DOUBLE_EQ(series.Stats().SumSquares, 800.0 * 800 + 810.0 * 810 + 790.0 * 790);
    EXPECT_TRUE(series.HasLastVelocity());
    EXPECT_EQ(series.LastShownVelocity(), 790);
    EXPECT_EQ(series.VelocityCache(), (std::vector<double>{800, 810, 790}));
    // With false the value is taken in ft/s and stored in m/s: 1000 * 0.3048 = 304.8.
    series.AppendShot(1000, false, 0);
    EXPECT_DOUBLE_EQ(series.VelocityCache().back(), 304.8);
}

TEST(ShotSeries, LiveValuesTakeANumberAndPassTheFilter) {
    TShotSeries series;
    series.StartNumbering();
    TFilterConfig none;
    // No shot: no number used.
    EXPECT_FALSE(series.TakeLiveValue(2e62, none));
    EXPECT_EQ(series.NextShotNumber(), 1);
    // An accepted value comes back unchanged and moves the shot number from 1 to 2.
    EXPECT_EQ(series.TakeLiveValue(812, none), 812);
    EXPECT_EQ(series.NextShotNumber(), 2);

    // A line the live filter drops uses its number up.
    TFilterConfig filter;
    filter.Enabled = true;
    filter.VelocityRule.Valid = true;
    filter.VelocityRule.ApplyLive = true;
    filter.VelocityRule.HasMax = true;
    filter.VelocityRule.Max = 900;
    // 950 is above Max 900, so no value is returned, yet the number still advances to 3.
    EXPECT_FALSE(series.TakeLiveValue(950, filter));
    EXPECT_EQ(series.NextShotNumber(), 3);
    EXPECT_EQ(series.TakeLiveValue(850, filter), 850);
    EXPECT_EQ(series.NextShotNumber(), 4);

    // Counter mode converts received counts; a result beyond a shot or
    // without a velocity is none.
    TCounterSettings counter;
    counter.Mode = true;
    counter.Gate = 0.1;
    counter.Freq = 16e6;
    series.SetCounterSettings(counter);
    // With Gate 0.1 and Freq 16e6, a received 4000 comes back as 400.
    EXPECT_EQ(series.TakeLiveValue(4000, none), 400);
    counter.Freq = 1e300;
    counter.Gate = 1;
    series.SetCounterSettings(counter);
    const std::int32_t before = series.NextShotNumber();
    EXPECT_FALSE(series.TakeLiveValue(1, none));
    counter.A = -1;
    series.SetCounterSettings(counter);
    EXPECT_FALSE(series.TakeLiveValue(1, none));
    // Unlike a filtered line, a failed conversion leaves the shot number where it was.
    EXPECT_EQ(series.NextShotNumber(), before);
}

TEST(ShotSeries, AssignMakesARebuiltOrDerivedSeries) {
    for (const bool derived : {false, true}) {
        SCOPED_TRACE(derived ? "derived" : "rebuilt");
        TShotSeries series;
        // The dirty mark and the earlier shot are both replaced by Assign.
        series.MarkCacheDirty();
        series.AppendShot(5, true, 0);
        const std::vector<double> feet = {1000, 500};
        // The values are given in ft/s (false), so the cache holds 304.8 and 152.4, while the
        // stats stay in ft/s: 1000² + 500² = 1250000.
        series.Assign(feet, false, derived);
        ASSERT_EQ(series.VelocityCache().size(), 2u);
        EXPECT_DOUBLE_EQ(series.VelocityCache()[0], 304.8);
        EXPECT_FALSE(series.VelocityCacheDirty());
        EXPECT_EQ(series.Stats().Count, 2);
        EXPECT_DOUBLE_EQ(series.Stats().SumSquares, 1250000);
        EXPECT_EQ(series.NextX(), 3);
        // Derived values leave shot numbering at 1; a rebuilt series continues after its two
        // values.
        EXPECT_EQ(series.NextShotNumber(), derived ? 1 : 3);
        EXPECT_EQ(series.LastShownVelocity(), 500);
        EXPECT_EQ(series.DerivedValues(), derived);

        // An empty assignment resets the cache, the last velocity and both counters.
        series.Assign({}, true, derived);
        EXPECT_TRUE(series.VelocityCache().empty());
        EXPECT_FALSE(series.HasLastVelocity());
        EXPECT_EQ(series.NextX(), 1);
        EXPECT_EQ(series.NextShotNumber(), 1);
    }
}

TEST(ShotSeries, RecomputeShowsTheCacheInTheUnitShown) {
    TShotSeries series;
    // The largest shot in m/s is a value in ft/s too; 2e62 m/s (a line
    // beyond a shot typed in m/s) is none in ft/s and leaves the series.
    series.RebuildVelocityCache(std::vector<double>{304.8, 1e62, 2e62, 609.6}, true);
    series.MarkCacheDirty();
    // Each cached m/s value is divided by 0.3048 for ft/s (304.8 gives 1000, 609.6 gives 2000);
    // the dropped 2e62 also leaves the cache, so the counters are based on the three values left.
    const std::vector<double> shown = series.RecomputeStatistics(false);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_DOUBLE_EQ(shown[0], 1000);
    EXPECT_EQ(shown[1], 1e62 / 0.3048);
    EXPECT_DOUBLE_EQ(shown[2], 2000);
    EXPECT_EQ(series.VelocityCache(), (std::vector<double>{304.8, 1e62, 609.6}));
    EXPECT_FALSE(series.VelocityCacheDirty());
    EXPECT_EQ(series.Stats().Count, 3);
    EXPECT_EQ(series.NextX(), 4);
    EXPECT_EQ(series.NextShotNumber(), 4);
    EXPECT_DOUBLE_EQ(series.LastShownVelocity(), 2000);

    // And back: the same cache, the same values.
    const std::vector<double> metric = series.RecomputeStatistics(true);
    EXPECT_EQ(metric, (std::vector<double>{304.8, 1e62, 609.6}));
    EXPECT_EQ(series.Stats().Count, 3);
}

TEST(ShotSeries, ClearKeepsOnlyTheWindowWidth) {
    TShotSeries series;
    series.SetVisibleShots(9);
    series.AppendShot(800, true, 0);
    series.MarkCacheDirty();
    series.StartNumbering();
    series.TakeLiveValue(800, TFilterConfig{});
    series.SetAnalysisMode(TAnalysisMode::DV);
    series.Assign(std::vector<double>{1}, true, true);
    series.SetAnalysisMode(TAnalysisMode::DV);
    // Clear resets the cache, stats, counters, last velocity, analysis mode to Shots and the
    // derived flag, but keeps the visible-shot width of 9.
    series.Clear();
    EXPECT_TRUE(series.VelocityCache().empty());
    EXPECT_FALSE(series.VelocityCacheDirty());
    EXPECT_EQ(series.Stats().Count, 0);
    EXPECT_EQ(series.NextX(), 1);
    EXPECT_EQ(series.NextShotNumber(), 1);
    EXPECT_FALSE(series.HasLastVelocity());
    EXPECT_EQ(series.AnalysisMode(), TAnalysisMode::Shots);
    EXPECT_FALSE(series.DerivedValues());
    EXPECT_EQ(series.VisibleShots(), 9);
}

TEST(ShotSeries, WindowIsNeverNarrowerThanTwoShots) {
    TShotSeries series;
    // A new series starts at FullWindowShots; any request below 2 is raised to 2.
    EXPECT_EQ(series.VisibleShots(), FullWindowShots);
    for (const int shots : {-3, 0, 1, 2}) {
        series.SetVisibleShots(shots);
        EXPECT_EQ(series.VisibleShots(), 2) << shots;
    }
}

TEST(ShotSeries, ShownPartsOfALongList) {
    // The values are 1 .. ShotListKept+5: NewestKept views the last ShotListKept (starting at 6),
    // and FirstKept views the first ShotListKept (ending at ShotListKept).
    const std::vector<double> values = Range(1, ShotListKept + 5);
    const std::span<const double> newest = TShotSeries::NewestKept(values);
    ASSERT_EQ(newest.size(), std::size_t(ShotListKept));
    EXPECT_EQ(newest.front(), 6);
    const std::span<const double> first = TShotSeries::FirstKept(values);
    ASSERT_EQ(first.size(), std::size_t(ShotListKept));
    EXPECT_EQ(first.back(), ShotListKept);
    const std::vector<double> few = {1, 2};
    // A list shorter than ShotListKept is viewed whole by both.
    EXPECT_EQ(TShotSeries::NewestKept(few).size(), 2u);
    EXPECT_EQ(TShotSeries::FirstKept(few).size(), 2u);
}
