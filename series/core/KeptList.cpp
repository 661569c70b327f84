#include "series/core/KeptList.h"

#include <cmath>
#include <utility>

#include "series/core/NumberText.h"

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
}

void TKeptList::Scale(double factor) {
    if (factor == 1.0) return;
    double scale = FScale * factor;
    // The two factors of a change of units are each other's inverse; their
    // product misses 1 only by rounding. Back in the unit they were kept in,
    // the lines are the kept ones again, digit for digit.
    if (std::fabs(scale - 1.0) < 1e-9) scale = 1.0;
    std::erase_if(FLines, [scale](const TLine& line) {
        return line.Value && !IsListedValue(*line.Value * scale);
    });
    FScale = scale;
}

QStringList TKeptList::Lines() const {
    QStringList lines;
    lines.reserve(qsizetype(FLines.size()));
    for (const TLine& line : FLines)
        lines.append(line.Value && FScale != 1.0 ? FormatDot2(Shown(line)) : line.Text);
    return lines;
}

std::vector<double> TKeptList::Values() const {
    std::vector<double> values;
    values.reserve(FLines.size());
    double value = 0.0;
    for (const TLine& line : FLines) {
        if (line.Value)
            values.push_back(Shown(line));
        else if (RebuildLineValue(line.Text, value))
            values.push_back(value);
    }
    return values;
}
