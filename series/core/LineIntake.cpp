#include "series/core/LineIntake.h"

#include <utility>

#include "series/core/NumberText.h"

TLineIntake::TLineIntake(TShotSeries& series, const TFilterConfig& filter, TLineIntakeHost host)
    : FSeries(series), FFilter(filter), FHost(std::move(host)) {}

std::optional<TShotEdit> TLineIntake::ProcessIncomingLine(const QString& line) {
    double number = 0.0;
    if (!ReceivedLineValue(line, number)) return std::nullopt;
    const std::optional<double> value = FSeries.TakeLiveValue(number, FFilter);
    if (!value) return std::nullopt;

    TShotEdit edit;
    edit.Value = *value;
    edit.Text = FormatDot2(edit.Value);
    edit.X = FSeries.NextX();
    {
        // Read once and let go before the window writes the list, so the
        // write never has to copy a list still shared with this reading.
        const QStringList list = FHost.ListLines();
        if (FSeries.VelocityCacheDirty())
            FSeries.RebuildVelocityCache(ShotLineValues(list), FHost.Metric());
        edit.ListCut = TShotSeries::CutCount(int(list.size()) + 1);
        // The cache holds the values of the value lines only: it loses as
        // many values as value lines go, so that it stays the values of the
        // lines that remain.
        double cut = 0.0;
        for (int i = 0; i < edit.ListCut; ++i)
            if (ShotLineValue(list.at(i), cut)) ++edit.ValuesCut;
    }
    // The chart is cut as the list is, by its own count of points.
    edit.ChartCut = TShotSeries::CutCount(FHost.ChartCount() + 1);
    // Until the shot is taken the list and the cache may disagree: a write
    // of the list that fails leaves the cache for the next reader to rebuild.
    FSeries.MarkCacheDirty();
    return edit;
}

void TLineIntake::TakeListedShot(const TShotEdit& edit) {
    FSeries.AppendShot(edit.Value, FHost.Metric(), edit.ValuesCut);
    FHost.AutoSaveOnShot(edit.Text);
}

bool TLineIntake::KeepIncomingLine(const QString& line, TKeptList& kept) {
    double number = 0.0;
    if (!ReceivedLineValue(line, number)) return false;
    std::int32_t shotNumber = kept.NextShotNumber();
    const std::optional<double> value = FSeries.TakeHeldValue(number, FFilter, shotNumber);
    kept.SetNextShotNumber(shotNumber);
    if (!value) return false;
    // Saved as every live shot, with the line the list will show for it.
    FHost.AutoSaveOnShot(kept.Append(*value));
    return true;
}
