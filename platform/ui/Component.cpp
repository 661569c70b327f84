// Components, fonts, canvases, string lists and colours.
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

#include "platform/core/Exception.h"
#include "platform/core/ScopeGuard.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/UiDetail.h"

// Registers this component in the owner's list so the owner's DestroyComponents deletes it with
// `delete`; an owned component must therefore be allocated with `new`.
TComponent::TComponent(TComponent* owner) : FOwner(owner) {
    if (FOwner) FOwner->FComponents.push_back(this);
}

// Children go first, then this component leaves its owner's list; when the owner is the one
// deleting it, FOwner is already null and no search happens.
TComponent::~TComponent() {
    DestroyComponents();
    if (FOwner) FOwner->Remove(this);
}

void TComponent::DestroyComponents() {
    // Newest first; each child is unhooked before its destructor runs, so it
    // does not search this list again while it is being emptied.
    while (!FComponents.empty()) {
        TComponent* child = FComponents.back();
        FComponents.pop_back();
        child->FOwner = nullptr;
        // The child's destructor runs its own DestroyComponents first, so a whole subtree is freed
        // from the leaves up.
        delete child;
    }
}

// A child not in the list is ignored; the constructor adds each component once, so erasing the
// first match removes it completely.
void TComponent::Remove(TComponent* child) {
    auto it = std::find(FComponents.begin(), FComponents.end(), child);
    if (it != FComponents.end()) FComponents.erase(it);
}

// ---------------------------------------------------------------- TFont

TFont::TFont() = default;

// Each setter fires Changed only on a real change, so OnChange handlers do not run for values that
// are already set.
void TFont::SetName(const QString& name) {
    if (name == FName) return;
    FName = name;
    Changed();
}

void TFont::SetHeight(int height) {
    if (height == FHeight) return;
    FHeight = height;
    Changed();
}

// Height is in pixels at 96 per inch and negative for the character height: -16 pixels gives 16 *
// 72 / 96 = 12 points.
int TFont::Size() const {
    return int(std::lround(-FHeight * 72.0 / 96.0));
}

// 10 points gives 13.33, rounded to 13, so Height becomes -13; Size then reads back 9.75, rounded
// to 10.
void TFont::SetSize(int points) {
    SetHeight(-int(std::lround(points * 96.0 / 72.0)));
}

void TFont::SetBold(bool bold) {
    if (bold == FBold) return;
    FBold = bold;
    Changed();
}

void TFont::SetColor(TColor color) {
    if (color == FColor) return;
    FColor = color;
    Changed();
}

// Copies all four fields and fires one Changed, not one per field; an identical font fires
// nothing.
void TFont::Assign(const TFont& other) {
    if (&other == this) return;
    if (FName == other.FName && FHeight == other.FHeight && FBold == other.FBold &&
        FColor == other.FColor)
        return;
    FName = other.FName;
    FHeight = other.FHeight;
    FBold = other.FBold;
    FColor = other.FColor;
    Changed();
}

void TFont::Changed() {
    // A copy, so that a handler may replace OnChange while it runs.
    auto handler = OnChange;
    if (handler) handler();
}

// The name is matched trimmed and without letter case against three names that get fixed families;
// any other name is kept only when the font database has it, else a generic sans serif is used.
QFont ToQFont(const TFont& source) {
    QFont font;
    const QString key = source.Name().trimmed().toLower();
    bool semibold = false;
    if (key == QLatin1String("segoe ui")) {
        font.setFamily(QStringLiteral("Liberation Sans"));
    } else if (key == QLatin1String("segoe ui semibold")) {
        font.setFamily(QStringLiteral("Liberation Sans"));
        // There is no semibold weight here, so that name is drawn bold.
        semibold = true;
    } else if (key == QLatin1String("tahoma")) {
        font.setFamily(QStringLiteral("DejaVu Sans"));
    } else if (!source.Name().isEmpty() && QFontDatabase::hasFamily(source.Name())) {
        font.setFamily(source.Name());
    } else {
        font.setFamily(QStringLiteral("Sans Serif"));
    }
    font.setStyleHint(QFont::SansSerif);
    // Negative heights are the character height, the common case; a positive
    // height (the cell height) is taken as the pixel size too, close enough
    // for the few places that might use one.
    const int pixels = std::abs(source.Height());
    // A zero height leaves QFont's default size.
    if (pixels > 0) font.setPixelSize(pixels);
    font.setBold(source.Bold() || semibold);
    return font;
}

// -------------------------------------------------------------- TCanvas

int TCanvas::TextWidth(const QString& text) const {
    // FFont must be set; the width is that of the text in the canvas font as it would be drawn.
    return QFontMetrics(ToQFont(*FFont)).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString& text) const {
    // The height is the font's line height, the same for any text.
    Q_UNUSED(text);
    return QFontMetrics(ToQFont(*FFont)).height();
}

// -------------------------------------------------------------- colours

double ContrastRatio(const QColor& a, const QColor& b) {
    // Relative luminance of the sRGB colour.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            // The sRGB channel linearisation of WCAG relative luminance.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The WCAG contrast ratio, from 1 (equal luminance) to 21 (white on black: 1.05 / 0.05); the
    // argument order does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ColorToQColor(TColor color) {
    if (color == clNone) return QColor(Qt::transparent);
    if (color == clDefault) return QColor();
    // System colours come from the application palette at call time; a system colour not listed
    // falls back to the window text colour.
    if ((color & 0xFF000000u) == clSystemColor) {
        const QPalette palette = QGuiApplication::palette();
        switch (color) {
            case clBtnFace:
                return palette.color(QPalette::Window);
            case clWindowText:
                return palette.color(QPalette::WindowText);
            case clWindow:
                return palette.color(QPalette::Base);
            default:
                return palette.color(QPalette::WindowText);
        }
    }
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// ------------------------------------------------------------- TStrings

void TStrings::CheckIndex(int index, int limit) {
    // Valid indexes are 0 to limit - 1; an empty list rejects every index.
    if (index < 0 || index >= limit)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

int TStrings::IndexOf(const QString& text) const {
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        // The first match wins, compared without letter case.
        if (Strings(i).compare(text, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

// Every line, the last included, is followed by CR LF; an empty list gives empty text, and SetText
// of this result gives back the same lines.
QString TStrings::Text() const {
    QString result;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        result += Strings(i);
        result += QLatin1String("\r\n");
    }
    return result;
}

void TStrings::SetText(const QString& text) {
    Assign(UiDetail::SplitLines(text));
}

QStringList TStrings::ToStringList() const {
    QStringList result;
    const int n = Count();
    result.reserve(n);
    for (int i = 0; i < n; ++i) result.append(Strings(i));
    return result;
}

void TStrings::Assign(const QStringList& lines) {
    BeginUpdate();
    // The guard pairs BeginUpdate with EndUpdate even when Clear or Add throws.
    const TScopeGuard updated([this] { EndUpdate(); });
    Clear();
    for (const QString& line : lines) Add(line);
}

namespace {
int IndexOfName(const TStrings& list, const QString& name) {
    const int n = list.Count();
    for (int i = 0; i < n; ++i) {
        const QString line = list.Strings(i);
        // Only the first separator splits name from value; lines without one are never matched.
        const int separator = line.indexOf(list.NameValueSeparator);
        if (separator < 0) continue;
        if (QStringView(line).left(separator).compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}
}  // namespace

QString TStrings::Values(const QString& name) const {
    const int i = IndexOfName(*this, name);
    if (i < 0) return {};
    const QString line = Strings(i);
    // A missing name and an empty value both give empty text: "Port=ttyS0" gives "ttyS0".
    return line.mid(line.indexOf(NameValueSeparator) + 1);
}

void TStrings::SetValues(const QString& name, const QString& value) {
    int i = IndexOfName(*this, name);
    // An empty value deletes the entry rather than storing "name=".
    if (value.isEmpty()) {
        if (i >= 0) Delete(i);
        return;
    }
    const QString line = name + NameValueSeparator + value;
    if (i < 0) {
        Add(line);
    } else {
        // The first matching line is replaced in place, keeping its position; the name is written
        // as the caller gave it.
        Put(i, line);
    }
}

// CR, LF and CR LF each end a line: "a\r\n\nb" gives "a", "" and "b", while "\n\r" gives two empty
// lines.
QStringList UiDetail::SplitLines(const QString& text) {
    QStringList lines;
    const int n = int(text.size());
    int start = 0;
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            // A CR followed by LF counts as one break.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last break is a line of its own; a trailing break adds no empty line, and
    // empty text gives no lines.
    if (start < n) lines.append(text.mid(start));
    return lines;
}
