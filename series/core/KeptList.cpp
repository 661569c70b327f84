#include "series/core/KeptList.h"

#include <cmath>
#include <utility>

#include "series/core/NumberText.h"
#include "series/core/ShotSeries.h"

TKeptList::TKeptList(const QStringList& lines) {
    FLines.reserve(std::size_t(lines.size()));
    for (const QString& text : lines) {
        double value = 0.0;
        TLine line{text, std::nullopt};
        if (ShotLineValue(text, value)) line.Value = value;
        FLines.push_back(std::move(line));
    }
}

TKeptList::TKeptList(std::initializer_list<QString> lines) : TKeptList(QStringList(lines)) {}

void TKeptList::Clear() {
    FLines.clear();
    FScale = 1.0;
    FArrived = 0;
    FNextShotNumber = 1;
}

QString TKeptList::Append(double shown) {
    // Kept in the unit it came in, so its text is the list line it would
    // have been, and a change of units treats it as every kept value.
    QString text = FormatDot2(shown);
    FLines.push_back(TLine{text, shown, FScale});
    ++FArrived;
    const int cut = TShotSeries::CutCount(int(FLines.size()));
    if (cut > 0) FLines.erase(FLines.begin(), FLines.begin() + cut);
    return text;
}

void TKeptList::Scale(double factor) {
    if (factor == 1.0) return;
    double scale = FScale * factor;
    // The two factors of a change of units are each other's inverse; their
    // product misses 1 only by rounding. Back in the unit they were kept in,
    // the lines are the kept ones again, digit for digit.
    if (std::fabs(scale - 1.0) < 1e-9) scale = 1.0;
    std::erase_if(FLines, [scale](const TLine& line) {
        return line.Value && !IsListedValue(Shown(line, scale));
    });
    FScale = scale;
}

QStringList TKeptList::Lines() const {
    QStringList lines;
    lines.reserve(qsizetype(FLines.size()));
    for (const TLine& line : FLines)
        lines.append(line.Value && FScale != line.Scale ? FormatDot2(Shown(line, FScale))
                                                        : line.Text);
    return lines;
}

std::vector<double> TKeptList::Values() const {
    std::vector<double> values;
    values.reserve(FLines.size());
    double value = 0.0;
    for (const TLine& line : FLines) {
        if (line.Value)
            values.push_back(Shown(line, FScale));
        else if (RebuildLineValue(line.Text, value))
            values.push_back(value);
    }
    return values;
}
