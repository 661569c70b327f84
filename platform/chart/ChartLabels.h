#pragma once

#include <QString>

// Axis label helpers of the chart: pure functions.

// The step between labels: the smallest of increment x 1, 2, 5, 10, 20, ...
// (or of 1, 2, 5 x a power of ten when increment is 0) that keeps labels at
// least minSpacing pixels apart on an axis of `pixels` pixels over `span`.
// 0 when span or pixels leave no room for a step.
double LabelStep(double span, int pixels, int minSpacing, double increment);

// The finest step that labels of values up to `magnitude` (in absolute
// value) may have: a power of ten that keeps every label within the 15
// significant digits a double holds for certain, so that no two labels
// read alike and none shows digits the value does not have. 0 for a
// magnitude of 0 or one that is not finite.
double FinestLabelStep(double magnitude);

// The value of the label at `value`, a multiple of step computed in binary:
// the decimal that multiple stands for, rounded to the digits the step has
// (at most 15 significant ones), read back as the nearest double. Formatted
// with its shortest digits it shows that decimal and nothing past it
// (9 x 5e35 gives 4.5e36, not 4.5000000000000001e36).
double LabelValue(double value, double step);
