#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

// The shot list as the memo lock keeps it while a derived series is shown:
// its lines as they were kept (trimmed, the blank ones left out), each value
// line (ShotLineValue) with its value at full precision, followed by the
// shots that arrived meanwhile (Append), and the number the next of those
// takes. A change of units rescales the values and leaves the kept texts
// alone, so the lines come back at full precision in the other unit and
// exactly as they were kept once the units are back, however often they
// changed (as the velocity cache keeps the shown series). Pure.
class TKeptList {
public:
    TKeptList() = default;
    explicit TKeptList(const QStringList& lines);
    TKeptList(std::initializer_list<QString> lines);

    bool Empty() const { return FLines.empty(); }
    std::size_t Size() const { return FLines.size(); }
    // Forgets every line, the arrivals and the numbering.
    void Clear();

    // A live shot that arrived while the list is kept (value in the unit
    // shown now, as the list would have taken it): its line, FormatDot2 of
    // the value, goes after the lines before it, and the list is cut as the
    // shot list is (TShotSeries::CutCount). Returns that line.
    QString Append(double shown);
    // Shots appended since the list was kept, cut ones included.
    int Arrived() const { return FArrived; }
    // The live filter's shot number of the next shot that arrives: numbering
    // goes on from the shots kept, as if the list had never been locked.
    std::int32_t NextShotNumber() const { return FNextShotNumber; }
    void SetNextShotNumber(std::int32_t number) { FNextShotNumber = number; }

    // A change of units: every value multiplied by factor (0.3048 to m/s,
    // 3.280839895013123 to ft/s). A value the list cannot hold in the new
    // unit (IsListedValue) leaves with its line, as the list's own refill
    // drops it; the other lines stay as they are. 1.0 changes nothing.
    void Scale(double factor);

    // The lines in the unit shown now: a value line rescaled since it was
    // kept is written with FormatDot2; every other line is its kept text.
    QStringList Lines() const;

    // The values a rebuild takes from Lines (RebuildLineValue), in order,
    // with the value lines at full precision.
    std::vector<double> Values() const;

private:
    struct TLine {
        QString Text;
        std::optional<double> Value;  // as kept, for a value line
        // FScale when the line was kept: Text and Value are in that unit.
        double Scale = 1.0;
    };
    // A value line's value in the unit of the scale given.
    static double Shown(const TLine& line, double scale) {
        return scale == line.Scale ? *line.Value : *line.Value * scale / line.Scale;
    }

    std::vector<TLine> FLines;
    // What the values kept at scale 1 are multiplied by in the unit shown now.
    double FScale = 1.0;
    int FArrived = 0;
    std::int32_t FNextShotNumber = 1;
};
