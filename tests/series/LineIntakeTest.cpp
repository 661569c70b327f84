// The line intake without a window: received lines to shots in the shot
// list, the velocity cache, the statistics and automatic saving, with the one
// cut of list, cache and chart.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>

#include "series/core/LineIntake.h"
#include "series/core/NumberText.h"
#include "series/core/ShotSeries.h"

namespace {

// The window as the intake sees it: a shot list, a chart's count of points,
// the units and what automatic saving was handed. It applies an edit as the
// form does: the list first, then the shot handed back, then the chart.
struct TFakeWindow {
    QStringList List;
    int ChartPoints = 0;
    bool Metric = true;
    std::vector<QString> AutoSaved;
    // The list refuses a write of this text (as a failing change handler does).
    QString Refused;

    TLineIntakeHost Host() {
        TLineIntakeHost host;
        host.ListLines = [this] { return List; };
        host.ChartCount = [this] { return ChartPoints; };
        host.Metric = [this] { return Metric; };
        host.AutoSaveOnShot = [this](const QString& text) { AutoSaved.push_back(text); };
        return host;
    }

    void Apply(TLineIntake& intake, const TShotEdit& edit) {
        if (edit.Text == Refused) throw std::runtime_error("list refused");
        List.append(edit.Text);
        List.remove(0, edit.ListCut);
        intake.TakeListedShot(edit);
        ChartPoints += 1 - edit.ChartCut;
    }
};

class LineIntakeCore : public ::testing::Test {
protected:
    LineIntakeCore() { FSeries.StartNumbering(); }

    // One line through the intake, its edit applied as the window does.
    std::optional<TShotEdit> Take(const QString& line) {
        std::optional<TShotEdit> edit = FIntake.ProcessIncomingLine(line);
        if (edit) FWindow.Apply(FIntake, *edit);
        return edit;
    }

    TFakeWindow FWindow;
    TShotSeries FSeries;
    TFilterConfig FFilter;
    TLineIntake FIntake{FSeries, FFilter, FWindow.Host()};
};

}  // namespace

TEST_F(LineIntakeCore, TheNumberOfALineBecomesAShot) {
    struct Case {
        const char* Line;
        std::optional<double> Value;  // none: no shot
        const char* Listed;
    };
    const Case cases[] = {
        {"812.3 m/s nr 5", 812.3, "812.3"},
        {"V=812,5", 812.5, "812.5"},
        {"-12", -12, "-12"},
        // A line that is one number as a whole is that number, in exponent
        // form too (numpy's savetxt, a spreadsheet's scientific format).
        {"8.123000000000000114e+02", 812.3, "812.3"},
        {" 1.5e3\r", 1500, "1500"},
        {"2,5E2", 250, "250"},
        // One beyond a shot is none, not the shot of its last digits.
        {"1e300", std::nullopt, ""},
        // Any other line gives its last number.
        {"V=1.5e3 m/s", 3, "3"},
        {"nr 5", std::nullopt, ""},
        {"no number", std::nullopt, ""},
        {"", std::nullopt, ""},
        // Too long to be a number (more than 62 characters).
        {"10000000000000000000000000000000000000000000000000000000000000000000", std::nullopt, ""},
    };
    std::int32_t number = 1;
    std::vector<QString> saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        const int before = int(FWindow.List.size());
        const std::optional<TShotEdit> shot = Take(QString::fromLatin1(c.Line));
        ASSERT_EQ(shot.has_value(), c.Value.has_value());
        if (!shot) {
            // Nothing changes, and no shot number is used up.
            EXPECT_EQ(FWindow.List.size(), before);
            EXPECT_EQ(FSeries.NextShotNumber(), number);
            continue;
        }
        ++number;
        saved.push_back(QString::fromLatin1(c.Listed));
        EXPECT_DOUBLE_EQ(shot->Value, *c.Value);
        EXPECT_EQ(shot->Text, QString::fromLatin1(c.Listed));
        EXPECT_EQ(FSeries.NextShotNumber(), number);
        EXPECT_EQ(shot->X, number - 1);
        EXPECT_EQ(FWindow.List.back(), shot->Text);
        EXPECT_FALSE(FSeries.VelocityCacheDirty());
        EXPECT_DOUBLE_EQ(FSeries.VelocityCache().back(), *c.Value);
        EXPECT_DOUBLE_EQ(FSeries.LastShownVelocity(), *c.Value);
        EXPECT_EQ(shot->ListCut, 0);
        EXPECT_EQ(shot->ChartCut, 0);
    }
    EXPECT_EQ(FSeries.Stats().Count, number - 1);
    EXPECT_EQ(FWindow.AutoSaved, saved);
}

TEST_F(LineIntakeCore, ReceivedCountsAreConvertedAndSaved) {
    TCounterSettings counter;
    counter.Mode = true;
    counter.Gate = 0.1;
    counter.Freq = 16e6;
    FSeries.SetCounterSettings(counter);
    // 0.1 m x 16 MHz / 4000 counts: 400 m/s, in exponent form too.
    for (const char* line : {"4000", "4e3"}) {
        SCOPED_TRACE(line);
        FWindow.AutoSaved.clear();
        const std::optional<TShotEdit> shot = Take(QString::fromLatin1(line));
        ASSERT_TRUE(shot);
        EXPECT_DOUBLE_EQ(shot->Value, 400);
        EXPECT_EQ(FWindow.AutoSaved, std::vector<QString>{"400"});
    }
}

TEST_F(LineIntakeCore, TheLiveFilterUsesUpTheShotNumberOfALineItDrops) {
    FFilter.Enabled = true;
    FFilter.VelocityRule.Valid = true;
    FFilter.VelocityRule.HasMin = true;
    FFilter.VelocityRule.Min = 800;
    FFilter.VelocityRule.MinInclusive = true;
    FFilter.VelocityRule.ApplyLive = true;

    EXPECT_FALSE(Take(QStringLiteral("700")));
    EXPECT_TRUE(FWindow.List.isEmpty());
    EXPECT_TRUE(FWindow.AutoSaved.empty());
    EXPECT_EQ(FSeries.NextShotNumber(), 2);
    const std::optional<TShotEdit> shot = Take(QStringLiteral("810"));
    ASSERT_TRUE(shot);
    EXPECT_EQ(FSeries.NextShotNumber(), 3);
    EXPECT_EQ(shot->X, 1);
    EXPECT_EQ(FWindow.List, QStringList{"810"});
}

TEST_F(LineIntakeCore, ADirtyCacheIsRebuiltFromTheListFirst) {
    FWindow.Metric = false;
    FWindow.List = {"100", "LOG: typed", "200"};
    FSeries.MarkCacheDirty();
    const std::optional<TShotEdit> shot = Take(QStringLiteral("300"));
    ASSERT_TRUE(shot);
    EXPECT_FALSE(FSeries.VelocityCacheDirty());
    const std::vector<double> metres = {30.48, 60.96, 91.44};
    ASSERT_EQ(FSeries.VelocityCache().size(), metres.size());
    for (std::size_t i = 0; i < metres.size(); ++i)
        EXPECT_NEAR(FSeries.VelocityCache()[i], metres[i], 1e-9);
}

TEST_F(LineIntakeCore, TheShotPastTheLimitCutsListCacheAndChartAlike) {
    struct Case {
        const char* Name;
        int LogLines;  // at the front of a full list
        int Points;    // the chart's points before the shot
        int ValuesCut;
        int ChartCut;
    };
    const Case cases[] = {
        {"ValueLinesOnly", 0, ShotListCutAt, 101, 101},
        {"LogLinesFirst", 30, ShotListCutAt - 30, 71, 0},
        {"ChartBelowItsLimit", 0, 500, 101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FWindow.List.clear();
        std::vector<double> values;
        for (int i = 0; i < ShotListCutAt; ++i) {
            if (i < c.LogLines) {
                FWindow.List.append(QStringLiteral("LOG: %1").arg(i));
            } else {
                FWindow.List.append(QString::number(i));
                values.push_back(i);
            }
        }
        FSeries.RebuildVelocityCache(values, true);
        FWindow.ChartPoints = c.Points;

        const std::optional<TShotEdit> shot = Take(QStringLiteral("20000"));
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->ListCut, 101);
        EXPECT_EQ(shot->ValuesCut, c.ValuesCut);
        EXPECT_EQ(shot->ChartCut, c.ChartCut);
        ASSERT_EQ(FWindow.List.size(), ShotListKept);
        EXPECT_EQ(FWindow.List.front(), "101");
        // The cache is the values of the lines that remain, in order.
        EXPECT_EQ(FSeries.VelocityCache(), ShotLineValues(FWindow.List));
        // The shot after it cuts nothing.
        const std::optional<TShotEdit> next = Take(QStringLiteral("20001"));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->ListCut, 0);
    }
}

TEST_F(LineIntakeCore, AListThatRefusesTheShotLeavesItUntaken) {
    ASSERT_TRUE(Take(QStringLiteral("800")));
    FWindow.Refused = QStringLiteral("666");
    EXPECT_THROW(Take(QStringLiteral("666")), std::runtime_error);
    // Only the shot number is used up; the cache is for the next reader to
    // rebuild from the list.
    EXPECT_EQ(FSeries.Stats().Count, 1);
    EXPECT_DOUBLE_EQ(FSeries.LastShownVelocity(), 800);
    EXPECT_EQ(FSeries.NextX(), 2);
    EXPECT_EQ(FSeries.NextShotNumber(), 3);
    EXPECT_TRUE(FSeries.VelocityCacheDirty());
    EXPECT_EQ(FWindow.AutoSaved, std::vector<QString>{"800"});

    const std::optional<TShotEdit> shot = Take(QStringLiteral("801"));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->X, 2);
    EXPECT_FALSE(FSeries.VelocityCacheDirty());
    EXPECT_EQ(FSeries.VelocityCache(), (std::vector<double>{800, 801}));
}

// While an analysis result holds the list, a received line is a shot by the
// same rules as ever (number rule, counter conversion, live filter with the
// shots numbered on from the kept ones), kept behind the kept lines and
// saved automatically; the shown series is left alone.
TEST_F(LineIntakeCore, ALineWhileTheListIsKeptIsTakenByTheSameRules) {
    TCounterSettings counter;
    counter.Mode = true;
    counter.Gate = 0.1;
    counter.Freq = 16e6;
    FSeries.SetCounterSettings(counter);
    // Shots 1 to 4 of a live filter that takes the first four only.
    FFilter.Enabled = true;
    FFilter.ShotsRule.Valid = true;
    FFilter.ShotsRule.Kind = TFilterKind::Shots;
    FFilter.ShotsRule.HasMax = true;
    FFilter.ShotsRule.Max = 4;
    FFilter.ShotsRule.MaxInclusive = true;
    FFilter.ShotsRule.ApplyLive = true;
    ASSERT_TRUE(Take(QStringLiteral("4000")));
    ASSERT_TRUE(Take(QStringLiteral("5000")));
    const TShotStats shown = FSeries.Stats();
    const std::vector<double> cache = FSeries.VelocityCache();

    TKeptList kept(FWindow.List);
    kept.SetNextShotNumber(FSeries.NextShotNumber());
    struct Case {
        const char* Line;
        bool Shot;
    };
    const Case cases[] = {
        {"3200 nr 3", true},  // 500 m/s, shot 3
        {"no number", false},
        {"-16000", true},  // |-100 m/s|: 100, shot 4
        {"6400", false},   // shot 5: past the filter's four, its number used up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(FIntake.KeepIncomingLine(QString::fromLatin1(c.Line), kept), c.Shot);
    }
    EXPECT_EQ(kept.Lines(), QStringList({"400", "320", "500", "100"}));
    EXPECT_EQ(kept.Arrived(), 2);
    EXPECT_EQ(kept.NextShotNumber(), 6);
    EXPECT_EQ(FWindow.AutoSaved, (std::vector<QString>{"400", "320", "500", "100"}));
    // The shown series and its numbering are as they were.
    EXPECT_EQ(FWindow.List, QStringList({"400", "320"}));
    EXPECT_EQ(FSeries.NextShotNumber(), 3);
    EXPECT_EQ(FSeries.Stats().Count, shown.Count);
    EXPECT_EQ(FSeries.VelocityCache(), cache);
}

TEST(ListCut, OneRuleForShotsAndLogLines) {
    struct Case {
        TListedLine Listed;
        int Count;
        int Cut;
    };
    const Case cases[] = {
        {TListedLine::Shot, ShotListKept, 0},        {TListedLine::Shot, ShotListCutAt, 0},
        {TListedLine::Shot, ShotListCutAt + 1, 101}, {TListedLine::Log, ShotListKept, 0},
        {TListedLine::Log, ShotListKept + 1, 1},     {TListedLine::Log, ShotListKept + 3, 3},
        {TListedLine::Log, ShotListCutAt + 1, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.Listed == TListedLine::Log ? "log " : "shot ") << c.Count);
        EXPECT_EQ(TShotSeries::CutCount(c.Count, c.Listed), c.Cut);
    }
}
