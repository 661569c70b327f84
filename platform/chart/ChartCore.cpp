/*
 * Implements the chart's axes, title and legend setters, the plot layout, point hit testing and
 * mouse pan and zoom, with no widget. Each setter returns early when nothing changes and otherwise
 * ends in ChartCore::Changed, which calls OnChange. ComputeLayout is the central path: the axis
 * ranges pass through Usable, WithPointRoom and MakeLabels into a plot rectangle and a
 * ChartTransform. PlotRect, ViewTransform, HitTest and the mouse handlers each rebuild that layout
 * from ViewSize. A drag keeps its state (start, position, the transform at press) between
 * MousePress, MouseMove and MouseRelease.
 */
#include "platform/chart/ChartCore.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>

#include "platform/chart/ChartLabels.h"
#include "platform/core/FormatFloat.h"

namespace {

// A left drag pans once the mouse has moved this far (Manhattan), so that a
// click with a shaky hand does not move the axes.
constexpr int kPanThreshold = 3;
// A right drag shorter than this is no zoom.
constexpr int kZoomMinimum = 4;
// Factor applied to the left axis span per wheel notch of 120 units: 240 units give 0.81, and -120
// gives 1 / 0.9.
constexpr double kWheelZoom = 0.9;

// The range of an automatic axis over no points: a fresh axis from 0 up,
// whatever range the axis showed before its points went.
constexpr ChartRange kEmptyRange{0, 1};

}  // namespace

// ---- ChartAxis

void ChartAxis::SetAutomatic(bool automatic) {
    if (FAutomatic == automatic) return;
    // Going manual copies the bare data range, without the pixel room WithPointRoom adds, because
    // that room is only added for automatic axes.
    if (!automatic) {
        const ChartRange range = FChart->DataRange(FHorizontal).value_or(kEmptyRange);
        FMinimum = range.Min;
        FMaximum = range.Max;
    }
    FAutomatic = automatic;
    Changed();
}

double ChartAxis::Minimum() const {
    // An automatic range is not stored but read from the series on every call, so it follows their
    // changes at once.
    if (FAutomatic) return FChart->DataRange(FHorizontal).value_or(kEmptyRange).Min;
    return FMinimum;
}

double ChartAxis::Maximum() const {
    if (FAutomatic) return FChart->DataRange(FHorizontal).value_or(kEmptyRange).Max;
    return FMaximum;
}

void ChartAxis::SetMinMax(double min, double max) {
    // min is never above max after this line. Calling this on an automatic axis always notifies,
    // since the mode changes.
    if (min > max) std::swap(min, max);
    if (!FAutomatic && FMinimum == min && FMaximum == max) return;
    FMinimum = min;
    FMaximum = max;
    FAutomatic = false;
    Changed();
}

void ChartAxis::SetIncrement(double increment) {
    // Negative, zero, NaN and infinite increments all become 0, the free choice; for example -5
    // gives 0.
    increment = increment > 0 && std::isfinite(increment) ? increment : 0;
    if (FIncrement == increment) return;
    FIncrement = increment;
    Changed();
}

void ChartAxis::SetTitle(const QString& title) {
    if (FTitle == title) return;
    FTitle = title;
    Changed();
}

void ChartAxis::SetTitleSize(int pixels) {
    // A negative size becomes 0, which takes the font's height.
    pixels = std::max(pixels, 0);
    if (FTitleSize == pixels) return;
    FTitleSize = pixels;
    Changed();
}

void ChartAxis::SetLabelsFormat(const QString& picture) {
    if (FLabelsFormat == picture) return;
    FLabelsFormat = picture;
    Changed();
}

void ChartAxis::Changed() {
    FChart->Changed();
}

// ---- title and legend

void ChartTitle::SetVisible(bool visible) {
    if (FVisible == visible) return;
    FVisible = visible;
    FChart->Changed();
}

void ChartTitle::SetText(const QString& text) {
    if (FText == text) return;
    FText = text;
    FChart->Changed();
}

void ChartLegend::SetVisible(bool visible) {
    if (FVisible == visible) return;
    FVisible = visible;
    FChart->Changed();
}

// ---- ChartCore

ChartCore::ChartCore()
    : FBottomAxis(std::make_unique<ChartAxis>(this, true)),
      FLeftAxis(std::make_unique<ChartAxis>(this, false)) {
    // Pixel sizes, so that a drawing into an image of any resolution lays
    // out as the view does.
    FLabelFont.setPixelSize(11);
    FAxisTitleFont.setPixelSize(12);
    FTitleFont.setPixelSize(13);
    FTitleFont.setBold(true);
}

ChartCore::~ChartCore() {
    // Nobody is told about the series leaving a chart that is going away.
    OnChange = nullptr;
    // Walks a copy of the list, which stays valid even if FSeries changes during the calls.
    for (ChartSeries* series : std::vector<ChartSeries*>(FSeries)) series->SetChart(nullptr);
}

void ChartCore::SetView3D(bool on) {
    if (FView3D == on) return;
    FView3D = on;
    Changed();
}

void ChartCore::SetViewSize(const QSize& size) {
    // Only stored, with no Changed; ViewSize ignores it while a size source is set.
    FViewSize = size;
}

void ChartCore::SetViewSizeSource(std::function<QSize()> source) {
    FViewSizeSource = std::move(source);
}

void ChartCore::Changed() {
    if (OnChange) OnChange();
}

void ChartCore::AttachSeries(ChartSeries* series) {
    // A series already attached is ignored, so it never draws twice.
    if (std::find(FSeries.begin(), FSeries.end(), series) != FSeries.end()) return;
    FSeries.push_back(series);
    Changed();
}

void ChartCore::DetachSeries(ChartSeries* series) {
    const auto it = std::find(FSeries.begin(), FSeries.end(), series);
    if (it == FSeries.end()) return;
    FSeries.erase(it);
    // Drops the cached geometry, so no later series found at the same address inherits it.
    FGeometry.erase(series);
    // The series may be half destroyed: only its address is used here.
    Changed();
}

std::optional<ChartRange> ChartCore::DataRange(bool horizontal) const {
    // Unions the ranges of the active, non-empty series: X spans 2 .. 5 and 1 .. 3 give 1 .. 5; a
    // bar series with Y 3 .. 7 gives 0 .. 7.
    std::optional<ChartRange> range;
    auto include = [&range](double lo, double hi) {
        if (!range) {
            range = ChartRange{lo, hi};
        } else {
            range->Min = std::min(range->Min, lo);
            range->Max = std::max(range->Max, hi);
        }
    };
    for (const ChartSeries* series : FSeries) {
        if (!series->Active() || series->Count() == 0) continue;
        if (horizontal) {
            include(series->MinXValue(), series->MaxXValue());
        } else {
            include(series->MinYValue(), series->MaxYValue());
            // Bars start at 0; an automatic axis shows them whole.
            if (series->Kind() == SeriesKind::Bar) include(0, 0);
        }
    }
    return range;
}

ChartRange ChartCore::Usable(ChartRange range) {
    // A non-finite end gives 0 .. 1. A span that overflows to infinity falls through to the
    // widening below, as does a single value: 5 .. 5 becomes 4 .. 6, and 1e21 .. 1e21 widens by
    // 1e12.
    if (!std::isfinite(range.Min) || !std::isfinite(range.Max)) return kEmptyRange;
    const double span = range.Max - range.Min;
    if (span > 0 && std::isfinite(span)) return range;
    // One value: 1 either side, or at huge values a share of the value
    // itself, since adding 1 to 1e21 leaves it as it is.
    const double half = std::max(1.0, std::abs(range.Max) * 1e-9);
    return {range.Min - half, range.Max + half};
}

int ChartCore::PointRoom(bool horizontal) const {
    int room = 0;
    for (const ChartSeries* series : FSeries) {
        if (!series->Active() || series->Count() == 0 || series->Kind() != SeriesKind::Line)
            continue;
        const auto& line = static_cast<const LineSeries&>(*series);
        // Example: a visible pen of width 3 gives 1, and a visible 9-pixel marker gives 4, so the
        // room is 6. Bar series add no room.
        int half = line.LinePen()->Visible() ? line.LinePen()->Width() / 2 : 0;
        if (line.Pointer()->Visible()) {
            const int size = horizontal ? line.Pointer()->HorizSize() : line.Pointer()->VertSize();
            half = std::max(half, std::clamp(size, 1, kMaxSprite) / 2);
        }
        // And a pixel or two between the marker and the frame line.
        room = std::max(room, half + 2);
    }
    return room;
}

ChartRange ChartCore::WithPointRoom(const ChartAxis& axis, ChartRange range, int pixels) const {
    // Manual axes, and axes with no data, draw their range edge to edge.
    if (!axis.Automatic() || !DataRange(axis.Horizontal())) return range;
    // A plot too small for the room gives up part of it rather than the
    // points their share of the plot.
    const int room = std::min(PointRoom(axis.Horizontal()), (pixels - 1) / 4);
    if (room <= 0) return range;
    // The values fill the pixels left after the room at both ends. For 0 .. 100 over 101 pixels
    // with room 6, perPixel is 100 / 88, about 1.14, giving about -6.8 .. 106.8. The cap above
    // keeps the divisor at half the pixels or more.
    const double perPixel = (range.Max - range.Min) / (pixels - 1 - 2 * room);
    return {range.Min - room * perPixel, range.Max + room * perPixel};
}

std::vector<ChartCore::AxisLabel> ChartCore::MakeLabels(ChartAxis* axis, const ChartRange& range,
                                                        int pixels, int minSpacing) const {
    std::vector<AxisLabel> labels;
    if (pixels < 2) return labels;
    const double magnitude = std::max(std::abs(range.Min), std::abs(range.Max));
    // The step that spaces labels apart, but never finer than the step that the larger end's
    // magnitude allows.
    const double step =
        std::max(LabelStep(range.Max - range.Min, pixels, minSpacing, axis->Increment()),
                 FinestLabelStep(magnitude));
    // A zero step (empty span or too few pixels) gives no labels.
    if (!(step > 0) || !std::isfinite(step)) return labels;
    // The tolerance keeps an end that is a multiple of step up to rounding. For example 0 .. 10
    // with step 2 gives first 0 and last 5, so the labels are 0, 2, 4, 6, 8, 10.
    const double first = std::ceil(range.Min / step - 1e-9);
    const double last = std::floor(range.Max / step + 1e-9);
    // More than 1000 labels, or a NaN count, gives none.
    if (!(last - first < 1000)) return labels;
    // Counted in integers: the finest step keeps first below 2^53, where
    // every whole number is a double.
    for (long long k = 0; k <= (long long)(last - first); ++k) {
        double value = (first + double(k)) * step;
        // A value within a billionth of a step of zero becomes exactly 0, so no residue such as
        // 1e-17 reaches the text.
        value = std::abs(value) < step * 1e-9 ? 0 : LabelValue(value, step);
        AxisLabel label;
        label.Value = value;
        label.Text = FormatFloat(axis->LabelsFormat(), value);
        // The hook may rewrite the text in place.
        if (OnGetAxisLabel) OnGetAxisLabel(axis, label.Text);
        labels.push_back(std::move(label));
    }
    return labels;
}

ChartCore::Layout ChartCore::ComputeLayout(const QRect& bounds) const {
    Layout layout;
    layout.Bounds = bounds;
    const QFontMetrics labelMetrics(FLabelFont);
    const QFontMetrics axisTitleMetrics(FAxisTitleFont);
    const QFontMetrics titleMetrics(FTitleFont);
    // Layout order matters: the plot's height sets the left labels, their width sets the plot's
    // left edge, and only then is the width known for the bottom labels.
    const ChartRange xValues = Usable({FBottomAxis->Minimum(), FBottomAxis->Maximum()});
    const ChartRange yValues = Usable({FLeftAxis->Minimum(), FLeftAxis->Maximum()});
    auto titleSpace = [&](const ChartAxis& axis) {
        if (axis.Title().isEmpty()) return 0;
        return (axis.TitleSize() > 0 ? axis.TitleSize() : axisTitleMetrics.height()) + kGap;
    };

    int top = bounds.top() + kMargin;
    // The title takes room only when visible and non-empty.
    if (FTitle.Visible() && !FTitle.Text().isEmpty()) top += titleMetrics.height() + kGap;
    // Room for the upper half of the top label.
    top += labelMetrics.height() / 2;
    // Below the plot: axis line, ticks, labels, title.
    const int bottom = bounds.bottom() - kMargin - titleSpace(*FBottomAxis) -
                       labelMetrics.height() - kGap - kTick - 1;

    const ChartRange y = WithPointRoom(*FLeftAxis, yValues, bottom - top + 1);
    // Left labels stay at least a text height plus 2 pixels apart.
    layout.LeftLabels = MakeLabels(FLeftAxis.get(), y, bottom - top + 1, labelMetrics.height() + 2);
    for (const AxisLabel& label : layout.LeftLabels)
        layout.LeftLabelWidth =
            std::max(layout.LeftLabelWidth, labelMetrics.horizontalAdvance(label.Text));

    if (FLegend.Visible()) {
        int widest = 0;
        for (const ChartSeries* series : FSeries)
            if (series->Active())
                widest = std::max(widest, labelMetrics.horizontalAdvance(series->Title()));
        // No legend room unless some active series has a title of nonzero width.
        if (widest > 0) layout.LegendWidth = widest + 12 + 3 * kMargin + kGap;
    }

    const int left =
        bounds.left() + kMargin + titleSpace(*FLeftAxis) + layout.LeftLabelWidth + kGap + kTick + 1;
    // The end labels are estimated from the values without point room. Half of the wider one is
    // kept right of the plot, so a label centred on the right edge fits, with at least 2 *
    // kMargin.
    const QString lastLabel = FormatFloat(FBottomAxis->LabelsFormat(), xValues.Max);
    const QString firstLabel = FormatFloat(FBottomAxis->LabelsFormat(), xValues.Min);
    const int widestBottom = std::max(labelMetrics.horizontalAdvance(lastLabel),
                                      labelMetrics.horizontalAdvance(firstLabel));
    const int right =
        bounds.right() - layout.LegendWidth - std::max(kMargin * 2, widestBottom / 2 + kMargin);

    layout.Plot = QRect(QPoint(left, top), QPoint(right, bottom));
    const ChartRange x = WithPointRoom(*FBottomAxis, xValues, layout.Plot.width());
    layout.Transform = {layout.Plot, x, y};
    for (AxisLabel& label : layout.LeftLabels)
        label.Pixel = int(std::lround(layout.Transform.MapY(label.Value)));
    layout.BottomLabels = MakeLabels(FBottomAxis.get(), x, layout.Plot.width(), widestBottom + 8);
    for (AxisLabel& label : layout.BottomLabels)
        label.Pixel = int(std::lround(layout.Transform.MapX(label.Value)));
    return layout;
}

QRect ChartCore::PlotRect() const {
    return PlotRect(QRect(QPoint(0, 0), ViewSize()));
}

QRect ChartCore::PlotRect(const QRect& bounds) const {
    return ComputeLayout(bounds).Plot;
}

ChartTransform ChartCore::ViewTransform() const {
    // Every call recomputes the whole layout, font metrics and labels included, over a rectangle
    // at 0, 0.
    return ComputeLayout(QRect(QPoint(0, 0), ViewSize())).Transform;
}

const SeriesGeometry& ChartCore::Geometry(const ChartSeries& series,
                                          const ChartTransform& transform) const {
    bool runs = false, markers = false;
    if (series.Kind() == SeriesKind::Line) {
        const auto& line = static_cast<const LineSeries&>(series);
        runs = line.LinePen()->Visible();
        markers = line.Pointer()->Visible();
    }
    // operator[] creates the entry on first use. Erasing it in DetachSeries invalidates this
    // reference; adding other entries does not.
    SeriesGeometry& geometry = FGeometry[&series];
    UpdateGeometry(geometry, series, transform, runs, markers);
    return geometry;
}

int ChartCore::HitTest(const ChartSeries& series, int x, int y) const {
    // An empty view or a plot under 2 pixels either way has no hits.
    if (ViewSize().isEmpty()) return -1;
    const ChartTransform transform = ViewTransform();
    const QRect& plot = transform.Plot;
    if (plot.width() < 2 || plot.height() < 2) return -1;
    const SeriesGeometry& g = Geometry(series, transform);
    const auto& points = g.Points;
    // Widened by half a pixel, so points on the plot's edge still count.
    const QRectF inside = QRectF(plot).adjusted(-0.5, -0.5, 0.5, 0.5);
    int best = -1;

    if (series.Kind() == SeriesKind::Bar) {
        const int width = BarWidth(static_cast<const BarSeries&>(series), g);
        // The zero line is clamped to one pixel outside the plot, so a bar whose base is off the
        // plot still reaches the edge.
        const double origin = std::clamp(transform.MapY(0), plot.top() - 1.0, plot.bottom() + 1.0);
        if (!plot.contains(x, y)) return -1;
        for (size_t i = 0; i < points.size(); ++i) {
            const QPointF p = points[i];
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
            if (std::abs(p.x() - x) > width) continue;
            // A bar covers width pixels, centred on the point's rounded x. When bars overlap, the
            // later match wins.
            const int left = int(std::floor(p.x() + 0.5)) - width / 2;
            const double top = std::clamp(p.y(), plot.top() - 1.0, plot.bottom() + 1.0);
            if (x >= left && x < left + width && y >= std::min(top, origin) - 0.5 &&
                y <= std::max(top, origin) + 0.5)
                best = int(i);
        }
        // Points are counted from g.First, so the result is g.First plus the local index.
        return best < 0 ? -1 : g.First + best;
    }

    const auto& line = static_cast<const LineSeries&>(series);
    const bool pointer = line.Pointer()->Visible();
    // Reach is half the marker size, but at least 3, plus 1. A 9-pixel marker gives 5; a hidden
    // one gives 4.
    const double reachX = std::max(pointer ? line.Pointer()->HorizSize() / 2 : 0, 3) + 1;
    const double reachY = std::max(pointer ? line.Pointer()->VertSize() / 2 : 0, 3) + 1;
    size_t from = 0;
    // With ascending x, a binary search skips points left of the reach, and the loop stops past
    // its right end.
    if (g.Ascending) {
        from = size_t(std::lower_bound(points.begin(), points.end(), x - reachX,
                                       [](const QPointF& p, double v) { return p.x() < v; }) -
                      points.begin());
    }
    double bestDistance = 0;
    for (size_t i = from; i < points.size(); ++i) {
        const QPointF p = points[i];
        const double dx = std::abs(p.x() - x);
        if (g.Ascending && p.x() > x + reachX) break;
        const double dy = std::abs(p.y() - y);
        if (!(dx <= reachX && dy <= reachY) || !inside.contains(p)) continue;
        const double distance = dx * dx + dy * dy;
        // With <=, the later of two equally near points wins.
        if (best < 0 || distance <= bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best < 0 ? -1 : g.First + best;
}

// ---- mouse

void ChartCore::MousePress(TMouseButton button, const QPoint& pos) {
    // A second press during a drag, other buttons, and presses outside the plot are all ignored.
    if (FDrag != Drag::None || (button != mbLeft && button != mbRight)) return;
    const ChartTransform transform = ViewTransform();
    if (!transform.Plot.contains(pos)) return;
    FDrag = button == mbLeft ? Drag::Pan : Drag::Zoom;
    FDragMoved = false;
    FDragStart = FDragPos = pos;
    // The transform at press is kept, so every move is measured from the starting ranges rather
    // than piling up.
    FDragTransform = transform;
}

void ChartCore::MouseMove(const QPoint& pos) {
    if (FDrag == Drag::None) return;
    FDragPos = pos;
    const QPoint moved = pos - FDragStart;
    const ChartTransform& t = FDragTransform;
    if (FDrag == Drag::Pan) {
        if (!FDragMoved && moved.manhattanLength() < kPanThreshold) return;
        FDragMoved = true;
        // The values follow the mouse: dragging right shows smaller X.
        const double dx = -moved.x() * (t.X.Max - t.X.Min) / std::max(t.Plot.width() - 1, 1);
        const double dy = moved.y() * (t.Y.Max - t.Y.Min) / std::max(t.Plot.height() - 1, 1);
        FBottomAxis->SetMinMax(t.X.Min + dx, t.X.Max + dx);
        FLeftAxis->SetMinMax(t.Y.Min + dy, t.Y.Max + dy);
        return;
    }
    // A zoom drag counts as moved only vertically. Changed lets the band be redrawn.
    if (moved.y() != 0) FDragMoved = true;
    Changed();
}

void ChartCore::MouseRelease(TMouseButton button, const QPoint& pos) {
    if (FDrag == Drag::None) return;
    // Releasing a button other than the one that started the drag keeps the drag going.
    if ((FDrag == Drag::Pan) != (button == mbLeft)) return;
    const Drag drag = FDrag;
    FDrag = Drag::None;
    if (drag == Drag::Zoom) {
        const ChartTransform& t = FDragTransform;
        const int top =
            std::clamp(std::min(FDragStart.y(), pos.y()), t.Plot.top(), t.Plot.bottom());
        const int bottom =
            std::clamp(std::max(FDragStart.y(), pos.y()), t.Plot.top(), t.Plot.bottom());
        if (bottom - top >= kZoomMinimum) {
            // Pixel y grows downward, so the band's bottom gives the new minimum.
            FLeftAxis->SetMinMax(t.ValueY(bottom), t.ValueY(top));
        } else {
            // A band under 4 pixels zooms nothing; Changed only clears the band.
            Changed();
        }
    }
}

void ChartCore::MouseWheel(int angleDelta, const QPoint& pos) {
    if (angleDelta == 0) return;
    const ChartTransform t = ViewTransform();
    if (t.Plot.height() < 2) return;
    const double factor = std::pow(kWheelZoom, angleDelta / 120.0);
    // The value under the mouse (clamped into the plot) stays put. Y 0 .. 100, anchor 50, one
    // notch forward: 5 .. 95.
    const double anchor = t.ValueY(std::clamp(pos.y(), t.Plot.top(), t.Plot.bottom()));
    FLeftAxis->SetMinMax(anchor - (anchor - t.Y.Min) * factor,
                         anchor + (t.Y.Max - anchor) * factor);
}

std::optional<QRect> ChartCore::ZoomBand() const {
    // Shown only during a right drag that has moved vertically. The band spans the plot's full
    // width at press, clamped to its height.
    if (FDrag != Drag::Zoom || !FDragMoved) return std::nullopt;
    const QRect& plot = FDragTransform.Plot;
    const int top = std::clamp(std::min(FDragStart.y(), FDragPos.y()), plot.top(), plot.bottom());
    const int bottom =
        std::clamp(std::max(FDragStart.y(), FDragPos.y()), plot.top(), plot.bottom());
    return QRect(QPoint(plot.left(), top), QPoint(plot.right(), bottom));
}
