// Drawing of the chart core: one Paint for the widget and for images.
#include "platform/chart/ChartCore.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QPen>

#include "platform/ui/Controls.h"
#include "platform/ui/QtBridge.h"

namespace {

// Fixed RGB colours: a light grey panel behind everything, a white plot area, black axes and text,
// and light grey dotted grid lines.
const QColor kPanelColor(240, 240, 240);
const QColor kPlotColor(255, 255, 255);
const QColor kAxisColor(0, 0, 0);
const QColor kGridColor(200, 200, 200);
const QColor kTextColor(0, 0, 0);
// Sprites are made per colour; a chart with many colours starts afresh
// rather than growing without end.
constexpr int kSpriteLimit = 512;

}  // namespace

// Drawing order is panel, grid, axes, the OnBeforeDrawSeries hook, series, title, then legend, so
// each later layer covers the earlier ones. The outer save/restore hands the caller's painter back
// unchanged. IntersectClip keeps any clip the caller had already set.
void ChartCore::Paint(QPainter& painter, const QRect& bounds) const {
    painter.save();
    painter.setClipRect(bounds, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(bounds, kPanelColor);
    const Layout layout = ComputeLayout(bounds);
    const QRect& plot = layout.Plot;
    // A plot smaller than 2 pixels either way gets no fill, grid or series, but its axes, title
    // and legend are still drawn.
    const bool plotShown = plot.width() >= 2 && plot.height() >= 2;

    if (plotShown) {
        painter.fillRect(plot, kPlotColor);
        QPen grid(kGridColor, 0, Qt::DotLine);
        painter.setPen(grid);
        // Grid lines are drawn only strictly inside the plot, so they never cover its edges. For
        // example, a label whose pixel equals plot.top() gets a tick and text but no grid line.
        for (const AxisLabel& label : layout.LeftLabels)
            if (label.Pixel > plot.top() && label.Pixel < plot.bottom())
                painter.drawLine(plot.left(), label.Pixel, plot.right(), label.Pixel);
        for (const AxisLabel& label : layout.BottomLabels)
            if (label.Pixel > plot.left() && label.Pixel < plot.right())
                painter.drawLine(label.Pixel, plot.top(), label.Pixel, plot.bottom());
    }
    PaintAxes(painter, layout);

    if (plotShown) {
        if (OnBeforeDrawSeries) {
            // The hook's own save/restore stops any pen, brush or clip it sets from reaching the
            // series drawn after it.
            painter.save();
            OnBeforeDrawSeries(painter, plot);
            painter.restore();
        }
        // Series are painted in FSeries order, so a later series covers an earlier one where they
        // overlap.
        for (const ChartSeries* series : FSeries)
            if (series->Active()) PaintSeries(painter, layout, *series);
    }

    if (FTitle.Visible() && !FTitle.Text().isEmpty()) {
        painter.setFont(FTitleFont);
        painter.setPen(kTextColor);
        // The title box is one title-font line high, starts kMargin below the top of bounds and
        // spans its full width, which centres the text on the whole widget rather than on the
        // plot.
        const QRect line(bounds.left(), bounds.top() + kMargin, bounds.width(),
                         QFontMetrics(FTitleFont).height());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, FTitle.Text());
    }
    if (layout.LegendWidth > 0) PaintLegend(painter, layout);
    painter.restore();
}

void ChartCore::PaintAxes(QPainter& painter, const Layout& layout) const {
    const QRect& plot = layout.Plot;
    const QRect& bounds = layout.Bounds;
    const QFontMetrics labelMetrics(FLabelFont);
    const QFontMetrics titleMetrics(FAxisTitleFont);
    const int labelHeight = labelMetrics.height();

    // The axis lines sit one pixel outside the plot, left of plot.left() and below plot.bottom(),
    // so they never paint over the plot fill. For example, a plot whose left edge is at 50 has its
    // axis at x 49.
    painter.setPen(QPen(kAxisColor, 0));
    painter.drawLine(plot.left() - 1, plot.top(), plot.left() - 1, plot.bottom() + 1);
    painter.drawLine(plot.left() - 1, plot.bottom() + 1, plot.right(), plot.bottom() + 1);

    painter.setFont(FLabelFont);
    for (const AxisLabel& label : layout.LeftLabels) {
        painter.setPen(kAxisColor);
        // The tick runs from plot.left()-1-kTick to plot.left()-2, which is kTick pixels ending
        // just before the axis line. A label with empty text still gets its tick.
        painter.drawLine(plot.left() - 1 - kTick, label.Pixel, plot.left() - 2, label.Pixel);
        if (label.Text.isEmpty()) continue;
        painter.setPen(kTextColor);
        // The label box ends kGap pixels left of the tick, is LeftLabelWidth wide and is centred
        // vertically on label.Pixel.
        const int right = plot.left() - 1 - kTick - kGap;
        const QRect box(right - layout.LeftLabelWidth, label.Pixel - labelHeight / 2,
                        layout.LeftLabelWidth, labelHeight);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, label.Text);
    }
    // Bottom labels start below the axis line (bottom+1), the tick and kGap. The bottom axis title
    // is stacked one label height further down.
    const int labelTop = plot.bottom() + 2 + kTick + kGap;
    for (const AxisLabel& label : layout.BottomLabels) {
        painter.setPen(kAxisColor);
        painter.drawLine(label.Pixel, plot.bottom() + 2, label.Pixel, plot.bottom() + 1 + kTick);
        if (label.Text.isEmpty()) continue;
        painter.setPen(kTextColor);
        // The box is the text's advance plus 2, centred on the pixel. For example, text 30 pixels
        // wide at pixel 100 gives a box from x 84 that is 32 wide.
        const int width = labelMetrics.horizontalAdvance(label.Text) + 2;
        const QRect box(label.Pixel - width / 2, labelTop, width, labelHeight);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label.Text);
    }

    painter.setFont(FAxisTitleFont);
    painter.setPen(kTextColor);
    if (!FBottomAxis->Title().isEmpty()) {
        // A positive TitleSize sets the title strip's thickness; otherwise the title font's height
        // is used. The same applies to the left axis.
        const int height =
            FBottomAxis->TitleSize() > 0 ? FBottomAxis->TitleSize() : titleMetrics.height();
        const QRect box(plot.left(), labelTop + labelHeight + kGap, plot.width(), height);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, FBottomAxis->Title());
    }
    if (!FLeftAxis->Title().isEmpty()) {
        const int width =
            FLeftAxis->TitleSize() > 0 ? FLeftAxis->TitleSize() : titleMetrics.height();
        painter.save();
        // The origin is moved to the middle of the left title strip and the plot's vertical
        // centre, then turned -90 degrees so the text reads upward. The box is therefore
        // plot.height() long along the rotated x axis.
        painter.translate(bounds.left() + kMargin + width / 2.0, plot.center().y() + 0.5);
        painter.rotate(-90);
        const QRect box(-plot.height() / 2, -width / 2, plot.height(), width);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, FLeftAxis->Title());
        painter.restore();
    }
}

int ChartCore::BarWidth(const BarSeries& series, const SeriesGeometry& geometry) const {
    // A positive custom width wins outright. Otherwise the plot width is split into one slot per
    // point whose x falls within half a pixel of the plot.
    if (series.CustomBarWidth() > 0) return series.CustomBarWidth();
    const QRect& plot = geometry.Transform.Plot;
    int shown = 0;
    for (const QPointF& p : geometry.Points)
        if (p.x() >= plot.left() - 0.5 && p.x() < plot.right() + 0.5) ++shown;
    // With no points shown, the count is taken as 1 and the slot is the whole plot width. For
    // example, a plot 400 wide with 10 points shown at 80% gives slot 40 and a width of 32. The
    // width is never below 1.
    const double slot = double(plot.width()) / std::max(shown, 1);
    return std::max(1, int(std::lround(slot * series.BarWidthPercent() / 100.0)));
}

void ChartCore::PaintSeries(QPainter& painter, const Layout& layout,
                            const ChartSeries& series) const {
    const QRect& plot = layout.Plot;
    const SeriesGeometry& g = Geometry(series, layout.Transform);

    if (series.Kind() == SeriesKind::Bar) {
        const int width = BarWidth(static_cast<const BarSeries&>(series), g);
        // The zero line is clamped to one pixel beyond the plot, so bars for values far off-screen
        // end just outside the visible area instead of at huge coordinates.
        const double origin =
            std::clamp(layout.Transform.MapY(0), plot.top() - 1.0, plot.bottom() + 1.0);
        painter.save();
        painter.setClipRect(plot, Qt::IntersectClip);
        painter.setPen(QPen(kAxisColor, 0));
        painter.setBrush(Qt::NoBrush);
        for (size_t i = 0; i < g.Points.size(); ++i) {
            const QPointF p = g.Points[i];
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
            // Points up to one bar width outside the plot are kept because part of their bar can
            // still show; the clip trims the rest.
            if (p.x() < plot.left() - width || p.x() > plot.right() + width) continue;
            // For example, width 7 at x 100.4 rounds to 100, giving left 97.
            const int left = int(std::floor(p.x() + 0.5)) - width / 2;
            const double top = std::clamp(p.y(), plot.top() - 1.0, plot.bottom() + 1.0);
            const int y0 = int(std::floor(std::min(top, origin) + 0.5));
            const int y1 = int(std::floor(std::max(top, origin) + 0.5));
            // Both rounded ends are included, so a value exactly at the origin still gets a bar 1
            // pixel high.
            const QRect bar(left, y0, width, std::max(y1 - y0 + 1, 1));
            painter.fillRect(bar, ColorToQColor(series.DrawColor(g.First + int(i))));
            // An outline is drawn only on bars at least 4 wide and 3 high. It is shrunk by one
            // pixel so it stays inside the filled rectangle.
            if (width >= 4 && bar.height() >= 3) painter.drawRect(bar.adjusted(0, 0, -1, -1));
        }
        painter.restore();
        return;
    }

    const auto& line = static_cast<const LineSeries&>(series);
    if (g.WithRuns) {
        painter.save();
        painter.setClipRect(plot, Qt::IntersectClip);
        const int penWidth = line.LinePen()->Width();
        // A one-pixel line uses width 0 (a cosmetic pen). FlatCap keeps segment ends from reaching
        // past their points.
        QPen pen(Qt::black, penWidth == 1 ? 0 : penWidth,
                 line.LinePen()->SmallDots() ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap);
        // The clip rectangle reaches a pen width plus one beyond the plot, so the ends of segments
        // ClipSegment cuts fall outside the visible area and are hidden by the painter's plot
        // clip.
        const QRectF clip =
            QRectF(plot).adjusted(-penWidth - 1, -penWidth - 1, penWidth + 1, penWidth + 1);
        // Segments go out in batches of one colour, in drawing order.
        QVector<QLineF> batch;
        TColor batchColor = clNone;
        // Consecutive segments of the same colour are collected and sent in a single drawLines
        // call; a colour change flushes the batch first.
        auto flush = [&] {
            if (batch.isEmpty()) return;
            pen.setColor(ColorToQColor(batchColor));
            painter.setPen(pen);
            painter.drawLines(batch);
            batch.clear();
        };
        auto add = [&](QPointF a, QPointF b, TColor color) {
            if (!ClipSegment(a, b, clip)) return;
            if (color != batchColor) {
                flush();
                batchColor = color;
            }
            batch.append(QLineF(a, b));
        };
        for (size_t r = 0; r < g.Runs.size(); ++r) {
            const LineRun& run = g.Runs[r];
            // A joining segment goes from the previous run's last point to this run's first, in
            // the colour of this run's first index.
            if (run.JoinsPrevious)
                add(g.Runs[r - 1].Last, run.First, series.DrawColor(run.FirstIndex));
            // A run that spans a vertical range in its column draws one vertical segment, coloured
            // by its last index.
            if (run.MaxY > run.MinY)
                add(QPointF(run.Column, run.MinY), QPointF(run.Column, run.MaxY),
                    series.DrawColor(run.LastIndex));
        }
        // This final flush draws the last batch, which no colour change has sent yet.
        flush();
        painter.restore();
    }

    if (g.WithMarkers) {
        const auto* pointer = line.Pointer();
        TColor spriteColor = clNone;
        const QImage* sprite = nullptr;
        for (const MarkerSpot& marker : g.Markers) {
            const TColor color = series.DrawColor(marker.Index);
            // Marker sprites are looked up again only when a marker's colour differs from the one
            // before it.
            if (!sprite || color != spriteColor) {
                sprite =
                    &Sprite(pointer->Style(), pointer->HorizSize(), pointer->VertSize(), color);
                spriteColor = color;
            }
            // Integer halving centres the sprite; for example, a sprite 7 wide at x 100 is drawn
            // from x 97.
            painter.drawImage(marker.Centre.x() - sprite->width() / 2,
                              marker.Centre.y() - sprite->height() / 2, *sprite);
        }
    }
}

const QImage& ChartCore::Sprite(TSeriesPointerStyle style, int width, int height,
                                TColor color) const {
    // Sizes are clamped to 1..kMaxSprite before the key is built. The colour fills the low 32
    // bits, width starts at bit 32, height at bit 40 and style at bit 48.
    width = std::clamp(width, 1, kMaxSprite);
    height = std::clamp(height, 1, kMaxSprite);
    const quint64 key =
        quint64(color) | (quint64(width) << 32) | (quint64(height) << 40) | (quint64(style) << 48);
    const auto found = FSprites.constFind(key);
    if (found != FSprites.constEnd()) return *found;
    // When the cache is full it is emptied completely, not trimmed one entry at a time.
    if (FSprites.size() >= kSpriteLimit) FSprites.clear();

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QColor fill = ColorToQColor(color);
    QPainter p(&image);
    // A diagonal cross is two corner-to-corner lines in the series colour. A sprite 3 pixels or
    // less on either side is a solid rectangle. Anything larger is an antialiased ellipse with a
    // black outline, inset by half a pixel so the pen stays inside the image.
    if (style == psDiagCross) {
        p.setPen(QPen(fill, 0));
        p.drawLine(0, 0, width - 1, height - 1);
        p.drawLine(width - 1, 0, 0, height - 1);
    } else if (width <= 3 || height <= 3) {
        p.fillRect(image.rect(), fill);
    } else {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(kAxisColor, 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(0.5, 0.5, width - 1, height - 1));
    }
    p.end();
    return *FSprites.insert(key, image);
}

void ChartCore::PaintLegend(QPainter& painter, const Layout& layout) const {
    const QFontMetrics metrics(FLabelFont);
    // Legend entries start kMargin inside the strip reserved at the right of bounds and run down
    // from the plot's top, one line plus kGap per active series.
    const int left = layout.Bounds.right() - layout.LegendWidth + kMargin;
    int top = layout.Plot.top();
    painter.setFont(FLabelFont);
    for (const ChartSeries* series : FSeries) {
        if (!series->Active()) continue;
        // The 10-by-10 swatch is centred vertically on the text line, and the text baseline sits
        // at top plus the font ascent.
        const QRect swatch(left + kMargin, top + (metrics.height() - 10) / 2, 10, 10);
        painter.fillRect(swatch, ColorToQColor(series->SeriesColor()));
        painter.setPen(kAxisColor);
        painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        painter.setPen(kTextColor);
        painter.drawText(QPoint(swatch.right() + 1 + kMargin + kGap, top + metrics.ascent()),
                         series->Title());
        top += metrics.height() + kGap;
    }
}
