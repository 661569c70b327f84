#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "series/core/Filter.h"
#include "series/core/KeptList.h"
#include "series/core/ShotSeries.h"

// The edit a received line makes of the shown views: the line the shot list
// takes with the lines that leave its front, and the chart point with the
// points that leave the chart's front.
struct TShotEdit {
    // The line the shot list takes (FormatDot2 of Value), and how many lines
    // leave the front of the list with it.
    QString Text;
    int ListCut = 0;
    // The shot in the unit shown and its chart x, and how many points leave
    // the front of the chart with it.
    double Value = 0;
    int X = 0;
    int ChartCut = 0;
    // How many of the ListCut lines are value lines: the values the velocity
    // cache loses with them.
    int ValuesCut = 0;
};

// What the line intake reads of the window and hands to it.
struct TLineIntakeHost {
    // The shot list as the user sees and edits it.
    std::function<QStringList()> ListLines;
    // Points the chart holds now.
    std::function<int()> ChartCount;
    // The values are shown metric (m/s), else imperial (ft/s).
    std::function<bool()> Metric;
    // A shot's list line goes to automatic saving.
    std::function<void(const QString& text)> AutoSaveOnShot;
};

// Takes received lines (from a link) to shots: the number rule of a line
// (ReceivedLineValue), the counter conversion and the live filter
// (TShotSeries::TakeLiveValue), the one cut of list, cache and chart
// (TShotSeries::CutCount), then the shot into the velocity cache and the
// statistics and to automatic saving. Knows nothing of widgets: it reads the
// window through the host and returns the edit the window makes of its list
// and its chart. Main thread only.
//
// A line takes two steps, with the window's write of its list between them:
//   edit = ProcessIncomingLine(line)   the shot number is used up
//   the window writes edit.Text and edit.ListCut into its list
//   TakeListedShot(edit)               cache, statistics, automatic saving
//   the window adds the chart point and cuts edit.ChartCut points
// A write that fails leaves the shot untaken, and the cache for its next
// reader to rebuild from the list.
class TLineIntake {
public:
    // series and filter outlive the intake.
    TLineIntake(TShotSeries& series, const TFilterConfig& filter, TLineIntakeHost host);

    // The edit one received line makes, or none when the line holds no
    // number, the number is no shot or the live filter drops it (its shot
    // number is used up then). A dirty cache is rebuilt from the list first.
    std::optional<TShotEdit> ProcessIncomingLine(const QString& line);

    // The shot of an edit the window has written into its list: into the
    // velocity cache (which then follows the list again) and the statistics,
    // as the last velocity, and to automatic saving.
    void TakeListedShot(const TShotEdit& edit);

    // A received line while an analysis result holds the list: the shot it
    // makes (the same number rule, counter conversion and live filter, the
    // shot number taken from the kept list's numbering) goes behind the kept
    // lines and to automatic saving, and the shown series stays as it is.
    // Returns whether the line made a shot.
    bool KeepIncomingLine(const QString& line, TKeptList& kept);

private:
    TShotSeries& FSeries;
    const TFilterConfig& FFilter;
    const TLineIntakeHost FHost;
};
