#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "series/core/Filter.h"
#include "series/core/ShotSeries.h"

// What a received line became: the shot, and what the shown views (the shot
// list, the chart) have to change for it.
struct TIncomingShot {
    // The line the shot list took for it (FormatDot2 of Value).
    QString Text;
    // The shot in the unit shown, and its shot number.
    double Value = 0;
    std::int32_t Number = 0;
    // Its chart x.
    int X = 0;
    // Lines that left the front of the shot list with it, and how many of
    // them were value lines (the values the velocity cache lost).
    int ListCut = 0;
    int ValuesCut = 0;
    // Points that leave the front of the chart when it takes the shot.
    int ChartCut = 0;
    // It came from a link: the shot axis takes back its fitted range.
    bool Live = false;
};

// What the line intake reads of the window and hands to it. The shot list is
// the series as the user sees and edits it; the intake decides what goes into
// it and what leaves it, the window writes it.
struct TLineIntakeHost {
    // The shot list: its number of lines, one line, all of them.
    std::function<int()> ListCount;
    std::function<QString(int)> ListLine;
    std::function<QStringList()> ListLines;
    // Adds text as the last line of the shot list and then removes its first
    // cut lines, as one change of the program's (the velocity cache stays
    // clean). May throw: the shot is then not taken.
    std::function<void(const QString& text, int cut)> ListShot;
    // Points the chart holds now.
    std::function<int()> ChartCount;
    // The values are shown metric (m/s), else imperial (ft/s).
    std::function<bool()> Metric;
    // A live shot's list line goes to automatic saving.
    std::function<void(const QString& text)> AutoSaveOnShot;
};

// Takes received lines to shots: the number rules of a line, the counter
// conversion and the live filter (TShotSeries::TakeLiveValue), then the shot
// into the shot list, the velocity cache and the statistics with the one cut
// of list, cache and chart (TShotSeries::CutCount), then to automatic saving.
// Knows nothing of widgets: the window gives what it shows through the host
// and draws the rest from what ProcessIncomingLine returns. Main thread only.
class TLineIntake {
public:
    // series and filter outlive the intake.
    TLineIntake(TShotSeries& series, const TFilterConfig& filter, TLineIntakeHost host);

    // One received line (live: it came from a link, as every line the
    // window's drain hands over does). No shot when the line holds no
    // number, the number is no shot or the live filter drops it (its shot
    // number is used up then). A failure of the list's write passes on, with
    // nothing taken but the shot number and the cache left for the next
    // reader to rebuild.
    std::optional<TIncomingShot> ProcessIncomingLine(const QString& line, bool live);

private:
    // Value lines among the first cut lines of the shot list.
    int ValueLinesCut(int cut) const;

    TShotSeries& FSeries;
    const TFilterConfig& FFilter;
    const TLineIntakeHost FHost;
};
