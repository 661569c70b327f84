/*
 * Stateless unit and energy arithmetic for the shot series: converts between the display unit and
 * metres per second, and between the box weight and grams. It computes the energy of one shot and
 * of the whole series, and the power factor. It also yields the pictures and captions the labels
 * use. Each function takes a TUnitState whose Metric and Mix flags pick the units on every call.
 * The Cnv variants skip the box and work from velocities in metres per second and a weight in
 * grams.
 */
#include "series/core/Energy.h"

#include <cmath>

#include "platform/core/FormatFloat.h"

namespace {

// Not above 0, NaN included, becomes 0.
double PositiveOrZero(double value) {
    return value > 0 ? value : 0;
}

}  // namespace

bool WeightInGrains(TUnitState units) {
    return units.Metric == units.Mix;
}

double DisplayVelocity(double metresPerSecond, bool metric) {
    return metric ? metresPerSecond : metresPerSecond / MetresPerFoot;
}

double VelocityToMetres(double displayVelocity, bool metric) {
    return metric ? displayVelocity : displayVelocity * MetresPerFoot;
}

double UnitRescaleFactor(bool toMetric) {
    return toMetric ? MetresPerFoot : FeetPerMetre;
}

double ClampWeight(double weight) {
    // The NaN test comes first because NaN fails both comparisons below and would otherwise come
    // back unchanged.
    if (std::isnan(weight) || weight < 0) return 0;
    return weight > MaxWeight ? MaxWeight : weight;
}

double BoxWeightToGrams(double boxWeight, TUnitState units) {
    return WeightInGrains(units) ? boxWeight * GramsPerGrain : boxWeight;
}

double GramsToBoxWeight(double grams, TUnitState units) {
    return WeightInGrains(units) ? grams / GramsPerGrain : grams;
}

double EnergyDivisor(TUnitState units) {
    const double k = units.Metric ? JouleDivisor : FootPoundDivisor;
    // With Mix, the box weight is in the other system, so the scaling to grams or grains is folded
    // into K. For example, metric with a grain box gives w x 0.06479891 / 2000 = w / (2000 /
    // 0.06479891).
    if (!units.Mix) return k;
    return units.Metric ? k / GramsPerGrain : k * GramsPerGrain;
}

double ShotEnergy(double displayVelocity, double boxWeight, TUnitState units) {
    return boxWeight * displayVelocity * displayVelocity / EnergyDivisor(units);
}

double AverageEnergy(double sumSquares, int count, double boxWeight, TUnitState units) {
    if (count <= 0) return 0;
    // The squares are averaged before the weight is applied, so count must be positive to avoid a
    // division by zero.
    return sumSquares / count * boxWeight / EnergyDivisor(units);
}

double CnvShotEnergy(double metresPerSecond, double grams, bool metric) {
    // For example, 300 m/s and 0.5 g give 300 x 150 / 2000 = 22.5 J, or about 16.6 ft-lb unless
    // metric.
    const double joules = metresPerSecond * (metresPerSecond * grams) / JouleDivisor;
    return metric ? joules : joules * FootPoundsPerJoule;
}

double CnvAverageEnergy(const std::vector<double>& metresPerSecond, double grams, bool metric) {
    if (metresPerSecond.empty()) return 0;
    double sum = 0;
    for (const double v : metresPerSecond) sum += v * v;
    const double joules = sum / static_cast<double>(metresPerSecond.size()) * grams / JouleDivisor;
    return metric ? joules : joules * FootPoundsPerJoule;
}

QString EnergyText(double energy) {
    const TPicturedValue number = EnergyNumber(energy);
    return FormatFloat(number.Picture, number.Value);
}

TPicturedValue EnergyNumber(double energy) {
    return {QStringLiteral("0.00"), energy};
}

TImperial ToImperial(double displayVelocity, double boxWeight, TUnitState units) {
    // Whatever the boxes show, the result is in ft/s and grains, as the power factor needs.
    const double feetPerSecond = units.Metric ? displayVelocity / MetresPerFoot : displayVelocity;
    const double grains = WeightInGrains(units) ? boxWeight : boxWeight / GramsPerGrain;
    return {PositiveOrZero(feetPerSecond), PositiveOrZero(grains)};
}

double PowerFactor(double displayVelocity, double boxWeight, TUnitState units) {
    const TImperial imperial = ToImperial(displayVelocity, boxWeight, units);
    // For example, 1000 ft/s and 125 grains give 125.
    return imperial.Grains * imperial.FeetPerSecond / PowerFactorDivisor;
}

QString PowerFactorText(double powerFactor, bool ipsc) {
    const TPicturedValue number = PowerFactorNumber(powerFactor, ipsc);
    return FormatFloat(number.Picture, number.Value);
}

TPicturedValue PowerFactorNumber(double powerFactor, bool ipsc) {
    const double value = PositiveOrZero(powerFactor);
    if (ipsc) return {QStringLiteral("0.0"), value};
    // Outside IPSC the value is floored, not rounded, so 121.9 shows as 121.
    return {QStringLiteral("0"), std::floor(value)};
}

QString ZeroEnergyText(bool powerFactorMode, bool powerFactorIpsc) {
    if (!powerFactorMode) return FormatFloat(QStringLiteral("0.00"), 0);
    return powerFactorIpsc ? FormatFloat(QStringLiteral("0.0"), 0) : QStringLiteral("0");
}

QString ZeroAverageEnergyText(bool powerFactorMode, bool powerFactorIpsc) {
    // The average placeholder uses "00.0", not the "0.00" of the last-shot placeholder above.
    if (!powerFactorMode) return FormatFloat(QStringLiteral("00.0"), 0);
    return powerFactorIpsc ? FormatFloat(QStringLiteral("0.0"), 0) : QStringLiteral("0");
}

QString ClampedWeightText(double weight) {
    return FormatFloat(QStringLiteral("0.###"), weight);
}

QString WeightGramsText(double grams) {
    return FloatToStrGeneral(grams, 15);
}

TUnitTexts UnitTexts(TUnitState units, bool powerFactorMode) {
    TUnitTexts texts;
    texts.Velocity = units.Metric ? QStringLiteral("m/s") : QStringLiteral("ft/s");
    if (powerFactorMode)
        texts.Energy = QStringLiteral("PF");
    else
        texts.Energy = units.Metric ? QStringLiteral("J") : QStringLiteral("ft-lb");
    texts.Weight = WeightInGrains(units) ? QStringLiteral("gr") : QStringLiteral("g ");
    texts.AverageCaption = powerFactorMode ? QStringLiteral("PAVG") : QStringLiteral("EAVG");
    return texts;
}
