#include "series/core/LineIntake.h"

#include <utility>

#include "platform/core/ScopeGuard.h"
#include "series/core/NumberText.h"

TLineIntake::TLineIntake(TShotSeries& series, const TFilterConfig& filter, TLineIntakeHost host)
    : FSeries(series), FFilter(filter), FHost(std::move(host)) {}

std::optional<TIncomingShot> TLineIntake::ProcessIncomingLine(const QString& line, bool live) {
    QString token;
    if (!ExtractNumberToken(SanitizeLine(line), token)) return std::nullopt;
    double number = 0.0;
    if (!ParseShotValue(token, number)) return std::nullopt;
    const std::optional<TLiveValue> taken = FSeries.TakeLiveValue(number, live, FFilter);
    if (!taken) return std::nullopt;

    TIncomingShot shot;
    shot.Value = taken->Value;
    shot.Number = taken->Number;
    shot.Live = live;
    const bool metric = FHost.Metric();
    if (FSeries.VelocityCacheDirty())
        FSeries.RebuildVelocityCache(ShotLineValues(FHost.ListLines()), metric);
    shot.Text = FormatDot2(shot.Value);
    {
        // Until the list and the cache have both changed they may disagree;
        // a failure leaves the cache for the next reader to rebuild.
        bool agree = false;
        const TScopeGuard cacheChecked([this, &agree] {
            if (!agree) FSeries.MarkCacheDirty();
        });
        shot.ListCut = TShotSeries::CutCount(FHost.ListCount() + 1);
        // The cache holds the values of the value lines only: it loses as
        // many values as value lines go, so that it stays the values of the
        // lines that remain.
        shot.ValuesCut = ValueLinesCut(shot.ListCut);
        FHost.ListShot(shot.Text, shot.ListCut);
        shot.X = FSeries.AppendShot(shot.Value, metric, shot.ValuesCut);
        agree = true;
    }
    // Only lines received from a link are saved this way.
    if (live) FHost.AutoSaveOnShot(shot.Text);
    // The chart is cut as the list is, by its own count of points.
    shot.ChartCut = TShotSeries::CutCount(FHost.ChartCount() + 1);
    return shot;
}

int TLineIntake::ValueLinesCut(int cut) const {
    int values = 0;
    double value = 0.0;
    for (int i = 0; i < cut; ++i)
        if (ShotLineValue(FHost.ListLine(i), value)) ++values;
    return values;
}
