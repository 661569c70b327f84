#include "platform/chart/ChartLabels.h"

#include <algorithm>
#include <cmath>

#include "platform/core/FormatFloat.h"

namespace {

// The smallest of 1, 2, 5 x 10^k that is not below v (v > 0).
double NiceCeil(double v) {
    const double base = std::pow(10.0, std::floor(std::log10(v)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * base >= v * (1 - 1e-9)) return m * base;
    }
    return 10 * base;
}

int DecimalExponent(double v) {
    return int(std::floor(std::log10(std::abs(v))));
}

}  // namespace

double LabelStep(double span, int pixels, int minSpacing, double increment) {
    if (!(span > 0) || !std::isfinite(span) || pixels < 2) return 0;
    const double minStep = span * std::max(minSpacing, 1) / pixels;
    if (!(minStep > 0)) return 0;
    if (increment > 0) {
        const double ratio = minStep / increment;
        return ratio <= 1 ? increment : increment * NiceCeil(ratio);
    }
    return NiceCeil(minStep);
}

double FinestLabelStep(double magnitude) {
    magnitude = std::abs(magnitude);
    if (!(magnitude > 0) || !std::isfinite(magnitude)) return 0;
    return std::pow(10.0, DecimalExponent(magnitude) - (HeldDigits - 1));
}

double LabelValue(double value, double step) {
    if (value == 0 || !std::isfinite(value) || !(step > 0) || !std::isfinite(step)) return value;
    // Two digits below the step's first one cover steps such as 2.5 or 0.25
    // that an increment may give.
    const int lowest = DecimalExponent(step) - 2;
    return RoundToSignificantDigits(value,
                                    std::clamp(DecimalExponent(value) - lowest + 1, 1, HeldDigits));
}
