// The window's side of the line intake (series/core/LineIntake.h): what the
// intake reads of the window, the list's write, and the shot shown.

#include "form/Form1.h"
#include "platform/chart/Chart.h"
#include "platform/core/IniFile.h"
#include "platform/core/ScopeGuard.h"
#include "series/core/Counter.h"
#include "series/core/Energy.h"
#include "series/core/NumberText.h"
#include "series/core/ShotSeries.h"
#include "storage/ProgramSettings.h"

TLineIntakeHost TForm1::LineIntakeHost() {
    TLineIntakeHost host;
    host.ListLines = [this] { return Memo1->Lines()->ToStringList(); };
    host.ChartCount = [this] { return FActiveSeries->Count(); };
    host.Metric = [this] { return CheckBox1->Checked(); };
    host.AutoSaveOnShot = [this](const QString& text) { FAutoSaver.AutoSaveOnShot(text); };
    return host;
}

bool TForm1::TakeIncomingLine(const QString& line) {
    const std::optional<TShotEdit> edit = FLineIntake.ProcessIncomingLine(line);
    if (!edit) return false;
    ApplyShotEdit(*edit);
    return true;
}

void TForm1::ApplyShotEdit(const TShotEdit& edit) {
    {
        // A change of the program's: the list's change handler leaves the
        // cache alone, also when the change fails half-way.
        FMemoUpdating = true;
        const TScopeGuard memoUpdated([this] { FMemoUpdating = false; });
        TStrings* lines = Memo1->Lines();
        lines->Add(edit.Text);
        if (edit.ListCut > 0) {
            // The cut fires the list's change once.
            lines->BeginUpdate();
            const TScopeGuard updated([lines] { lines->EndUpdate(); });
            for (int i = 0; i < edit.ListCut; ++i) lines->Delete(0);
        }
    }
    // Only a shot the list holds is taken.
    FLineIntake.TakeListedShot(edit);

    const int points = FActiveSeries->Count();
    const bool hasPrevious = points > 0;
    const double previous = hasPrevious ? FActiveSeries->YValue(points - 1) : 0.0;
    AddChartPoint(edit.X, edit.Value, hasPrevious, previous);
    if (edit.ChartCut > 0) FActiveSeries->Delete(0, edit.ChartCut);
}

void TForm1::ShowIncomingShots() {
    if (!CheckBoxScroll->Checked()) {
        // A live shot takes the fitted axis back from a window set by hand.
        ResetZoom();
        Chart1->BottomAxis()->SetAutomatic(true);
    }
    ShowShotWindow(TShotWindowAt::LastShot);
    FitVelocityAxis();
    UpdateBarWidth(true);
    ShowSeriesLabels();
}

void TForm1::LoadCounterSettings() {
    CreateDefaultIni();
    FSeries.SetCounterSettings(TCounterSettings{});
    if (!SettingsFileExists()) return;

    QString freq;
    QString gate;
    QString a;
    {
        const TIniFile ini(IniPath());
        freq = ReadSettingString(ini, Setting::Freq);
        gate = ReadSettingString(ini, Setting::Gate);
        a = ReadSettingString(ini, Setting::A);
    }
    FSeries.SetCounterSettings(CounterSettingsFromText(freq, gate, a));
}
