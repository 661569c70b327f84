// The velocity cache beside the shot list, and the running statistics.
#include <cstddef>
#include <vector>

#include "form/Form1.h"
#include "platform/chart/Chart.h"
#include "platform/core/FormatFloat.h"
#include "platform/core/ScopeGuard.h"
#include "series/core/Energy.h"
#include "series/core/NumberText.h"
#include "series/core/Statistics.h"
#include "variants/BuildVariant.h"

void TForm1::Memo1Change(TObject* /*Sender*/) {
    if (!FMemoUpdating) FSeries.MarkCacheDirty();
}

int TForm1::CountNumericMemoLines() {
    int count = 0;
    double value = 0.0;
    for (const QString& line : Memo1->Lines()->ToStringList())
        if (ShotLineValue(line, value)) ++count;
    return count;
}

bool TForm1::VelocityCacheStale() {
    return FSeries.VelocityCacheDirty() ||
           FSeries.VelocityCache().size() != std::size_t(CountNumericMemoLines());
}

void TForm1::RebuildVelocityCache(bool metric) {
    FSeries.RebuildVelocityCache(ShotLineValues(Memo1->Lines()->ToStringList()), metric);
}

double TForm1::DisplayVelocity(double metresPerSecond) {
    return ::DisplayVelocity(metresPerSecond, CheckBox1->Checked());
}

void TForm1::ShowStatsLabels() {
    const TShotStats& stats = FSeries.Stats();
    if (stats.Count <= 0) {
        const TStatsTexts texts = ZeroStatsTexts();
        for (TLabel* label : {Label3, Label4, Label5, Label6, Label7})
            label->SetCaption(texts.Average);
        Label8->SetCaption(texts.Count);
        return;
    }
    const QString picture = QString::fromLatin1(StatsPicture);
    ShowNumber(Label3, {picture, stats.Mean});
    ShowNumber(Label4, {picture, stats.Max});
    ShowNumber(Label5, {picture, stats.Min});
    ShowNumber(Label6, {picture, ExtremeSpread(stats)});
    ShowNumber(Label7, {picture, StandardDeviation(stats)});
    Label8->SetCaption(StatsTexts(stats).Count);
}

void TForm1::ShowNumber(TLabel* label, const TPicturedValue& number) {
    const int room = label->Width() - 8;
    const bool big = label == Label2 || label == Label15;
    TFont probe;
    probe.Assign(*label->Font());
    // FitLabelFont takes a big label's font down to 10 points for a text
    // that needs it; a text that fits there never runs past the label.
    if (big) probe.SetSize(10);
    const TCanvas canvas(&probe);
    const auto fits = [&](const QString& text) {
        // A label not laid out yet has no room to judge by: the resize that
        // lays it out chooses again.
        return room <= 0 || canvas.TextWidth(text) <= room;
    };
    const QString text = FormatFloatToFit(number.Picture, number.Value, fits);
    label->SetCaption(text);
    FShownNumbers[label] = TShownNumber{number, text};
}

void TForm1::FitValueLabels() {
    for (const auto& [label, shown] : FShownNumbers) {
        auto* shownIn = const_cast<TLabel*>(label);
        if (shownIn->Caption() == shown.Text) ShowNumber(shownIn, TPicturedValue(shown.Number));
    }
    FitLabelFont(Label2, Label2->Caption());
    FitLabelFont(Label15, Label15->Caption());
}

QString TForm1::FullCaption(TLabel* label) {
    const auto shown = FShownNumbers.find(label);
    if (shown == FShownNumbers.end() || label->Caption() != shown->second.Text)
        return label->Caption();
    return FormatFloat(shown->second.Number.Picture, shown->second.Number.Value);
}

void TForm1::ShowClearedShotLabels() {
    Label2->SetCaption(FormatValue(true, 0.0, DecFmt));
    Label15->SetCaption(ClearedEnergyText(FPowerFactorMode, FPowerFactorIpsc));
    ShowStatsLabels();
    Label19->SetCaption(ClearedAverageEnergyText(FPowerFactorMode, FPowerFactorIpsc));
}

void TForm1::ShowSeriesLabels() {
    if (FSeries.HasLastVelocity()) {
        ShowNumber(Label2, {ValuePicture(false, DecFmt), FSeries.LastShownVelocity()});
        ShowStatsLabels();
    } else {
        ShowClearedShotLabels();
    }
    // ShowLastEnergy fits Label15 itself.
    ShowLastEnergy();
    ShowAverageEnergy();
    FitLabelFont(Label2, Label2->Caption());
}

void TForm1::RecomputeStatistics() {
    // The cache is the source: the list, the chart and the statistics are
    // written from it.
    const std::vector<double> shown = FSeries.RecomputeStatistics(CheckBox1->Checked());
    {
        FMemoUpdating = true;
        const TScopeGuard memoUpdated([this] { FMemoUpdating = false; });
        QStringList texts;
        texts.reserve(qsizetype(shown.size()));
        for (const double value : shown) texts.append(FormatDot2(value));
        // One assignment fires the list's change once.
        Memo1->Lines()->Assign(texts);
    }
    FActiveSeries->Clear();
    Chart1->LeftAxis()->SetAutomatic(true);
    for (std::size_t k = 0; k < shown.size(); ++k)
        AddChartPoint(double(k + 1), shown[k], k > 0, k > 0 ? shown[k - 1] : 0.0);

    ShowSeriesLabels();
    ShowShotWindow(TShotWindowAt::Start);
    UpdateBarWidth(true);
    FitVelocityAxis();
    Chart1->Invalidate();
}

void TForm1::EmptyShotList() {
    // A change the program makes leaves the cache clean; the flag is
    // cleared on every path.
    FMemoUpdating = true;
    const TScopeGuard memoUpdated([this] { FMemoUpdating = false; });
    Memo1->Lines()->Clear();
}
