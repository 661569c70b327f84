// Visual styles: Fusion with a palette and a style sheet per name.
#include "platform/ui/StyleManager.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QStyleFactory>

#include "platform/ui/Dialogs.h"
#include "platform/ui/QtBridge.h"

namespace {

struct Style {
    QPalette Palette;
    QString Sheet;
};

const QString WindowsName = QStringLiteral("Windows");

// The colour text as Qt spells it ("#rrggbb", lower case).
QString Name(const QString& colour) {
    return QColor(colour).name();
}

// What a control's boundary needs against the window around it, with a
// little room for the rounding of a colour to whole steps.
constexpr double BoundaryContrast = 3.2;
// What the focus frame needs against everything it touches or replaces.
constexpr double FocusContrast = 3.0;

// The boundary of a control (the frame of a button, an edit, a list, the
// square of a check box): the window's colour moved toward its text until
// it stands 3:1 from the window, so that a shooter sees there is a control
// there, and no further, so that the focus frame can stand out from it.
QColor BoundaryOn(const QColor& window, const QColor& windowText) {
    constexpr int Steps = 64;
    QColor mixed = window;
    for (int step = 1; step <= Steps && ContrastRatio(mixed, window) < BoundaryContrast; ++step) {
        const double t = double(step) / Steps;
        mixed =
            QColor::fromRgbF(float(window.redF() + (windowText.redF() - window.redF()) * t),
                             float(window.greenF() + (windowText.greenF() - window.greenF()) * t),
                             float(window.blueF() + (windowText.blueF() - window.blueF()) * t));
    }
    return mixed;
}

// The focus frame takes the place of the boundary: of the accent, the
// texts, white and black, the one that stands out most from the window
// around the control, the boundary it replaces and the faces inside it.
QColor FocusOn(const TStyleColors& c, const QString& accent, const QColor& boundary) {
    const QColor window(c.Window);
    const auto worst = [&](const QColor& candidate) {
        double least = ContrastRatio(candidate, window);
        for (const QColor& touching : {boundary, QColor(c.Button), QColor(c.Base)})
            least = std::min(least, ContrastRatio(candidate, touching));
        return least;
    };
    QColor best;
    for (const QColor candidate : {QColor(accent), QColor(c.WindowText), QColor(c.ButtonText),
                                   QColor(c.Text), QColor(Qt::white), QColor(Qt::black)}) {
        if (!best.isValid() || worst(candidate) > worst(best)) best = candidate;
    }
    return best;
}

QPalette MakePalette(const TStyleColors& c) {
    QPalette p;
    p.setColor(QPalette::Window, QColor(c.Window));
    p.setColor(QPalette::WindowText, QColor(c.WindowText));
    p.setColor(QPalette::Base, QColor(c.Base));
    p.setColor(QPalette::AlternateBase, QColor(c.AlternateBase));
    p.setColor(QPalette::Text, QColor(c.Text));
    p.setColor(QPalette::Button, QColor(c.Button));
    p.setColor(QPalette::ButtonText, QColor(c.ButtonText));
    p.setColor(QPalette::Highlight, QColor(c.Highlight));
    p.setColor(QPalette::HighlightedText, QColor(c.HighlightedText));
    p.setColor(QPalette::ToolTipBase, QColor(c.ToolTipBase));
    p.setColor(QPalette::ToolTipText, QColor(c.ToolTipText));
    p.setColor(QPalette::PlaceholderText, QColor(c.Disabled));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(c.Disabled));
    return p;
}

QString StyleSheet(const TStyleColors& c, const QString& accent, int radius) {
    const QColor boundary = BoundaryOn(QColor(c.Window), QColor(c.WindowText));
    return QStringLiteral(
               "QPushButton, QToolButton { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: %4px; padding: 0px 1px; }"
               "QPushButton:hover, QToolButton:hover { border-color: %5; }"
               "QPushButton:pressed, QToolButton:pressed { background: %5; color: %6; }"
               "QPushButton:disabled, QToolButton:disabled { color: %7; }"
               "QLineEdit, QPlainTextEdit, QComboBox { background: %8; color: %9;"
               " border: 1px solid %3; border-radius: %4px; }"
               // A drop-down list draws its choice in the button colours,
               // so it wears the button's face as well.
               "QComboBox:!editable { background: %1; color: %2; }"
               // The panel behind the arrow has a dark outline of its own:
               // two pixels of the face keep it off the frame, so that the
               // focus frame stands out from the face all round.
               "QComboBox { padding: 2px 2px 2px 4px; }"
               "QComboBox::drop-down { subcontrol-origin: content; }"

               // The control that has the focus says so in every style: its
               // frame takes a colour that stands out 3:1 from the frame it
               // replaces, from the window around it and from its face. A
               // check box has no frame of its own; it wears an unseen one
               // that the focus colours, so that nothing moves.
               "QCheckBox { border: 1px solid transparent; }"
               "QPushButton:focus, QComboBox:focus, QLineEdit:focus, QPlainTextEdit:focus,"
               " QCheckBox:focus { outline: none; border-color: %12; }"
               "QComboBox QAbstractItemView { background: %8; color: %9;"
               " selection-background-color: %5; }"
               "QToolTip { background: %10; color: %11; border: 1px solid %5; }")
        .arg(Name(c.Button), Name(c.ButtonText), boundary.name(), QString::number(radius), accent,
             Name(c.HighlightedText), Name(c.Disabled), Name(c.Base), Name(c.Text))
        .arg(Name(c.ToolTipBase), Name(c.ToolTipText), FocusOn(c, accent, boundary).name());
}

// Fusion with a check box square that a shooter can see: its frame stands
// 3:1 from the window around it in every palette (Fusion's own frame is a
// shade of the window and all but vanishes on a dark one).
class TProgramStyle : public QProxyStyle {
public:
    explicit TProgramStyle(QStyle* base) : QProxyStyle(base) {}

    // A pixel under Fusion's square, so that a box without a caption that
    // is 15 pixels square holds it inside its focus frame.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return 13;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette& palette = option->palette;
        const bool enabled = option->state & State_Enabled;
        const QColor window = palette.color(QPalette::Window);
        const QColor frame =
            BoundaryOn(window, enabled ? palette.color(QPalette::WindowText)
                                       : palette.color(QPalette::Disabled, QPalette::WindowText));
        const QColor text =
            palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
        const QColor face = palette.color(QPalette::Base);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        const QRect box = option->rect.adjusted(0, 0, -1, -1);
        painter->setPen(QPen(frame, 1));
        painter->setBrush(face);
        painter->drawRect(box);
        const QRectF inner = QRectF(box).adjusted(3, 3, -2, -2);
        if (option->state & State_On) {
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(QPen(text, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter->setBrush(Qt::NoBrush);
            const QPointF points[] = {{inner.left(), inner.top() + inner.height() * 0.55},
                                      {inner.left() + inner.width() * 0.38, inner.bottom() - 0.5},
                                      {inner.right(), inner.top() + 0.5}};
            painter->drawPolyline(points, 3);
        } else if (option->state & State_NoChange) {
            painter->fillRect(QRectF(inner.left(), inner.center().y() - 1, inner.width(), 2), text);
        }
        painter->restore();
    }
};

// The plain look's colours for its style sheet: Fusion's own palette, with
// the selection in the deeper blue of the system's.
TStyleColors PlainColors(const QPalette& p) {
    const auto name = [&](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
        return p.color(group, role).name();
    };
    return {name(QPalette::Window),
            name(QPalette::WindowText),
            name(QPalette::Base),
            name(QPalette::AlternateBase),
            name(QPalette::Text),
            name(QPalette::Button),
            name(QPalette::ButtonText),
            name(QPalette::Highlight),
            name(QPalette::HighlightedText),
            name(QPalette::ToolTipBase),
            name(QPalette::ToolTipText),
            name(QPalette::Text, QPalette::Disabled)};
}

// The plain look: Fusion's own palette, with the selection in the deeper
// blue of the system's.
QPalette PlainPalette() {
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x63, 0xb1));
    return palette;
}

// The plain look's sheet: the same frames and focus as every other style,
// drawn over Fusion's own palette.
QString PlainStyleSheet() {
    const QPalette palette = PlainPalette();
    return StyleSheet(PlainColors(palette), palette.color(QPalette::Highlight).name(), 2);
}

std::map<QString, Style>& Styles() {
    static std::map<QString, Style> styles;
    return styles;
}

// Empty until a style is first applied: until then the plain look is
// active in name, but none of its sheet is on the application yet.
QString& Active() {
    static QString active;
    return active;
}

// Set once: while a style sheet is active, QApplication::style() is a
// wrapper around the style set here, so it cannot be asked for its name.
// The pointer clears itself when someone else's style replaces it.
void UseFusion() {
    static QPointer<QStyle> fusion;
    if (fusion) return;
    fusion = new TProgramStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setStyle(fusion);
}

}  // namespace

void TStyleManager::RegisterStyle(const QString& name, const QPalette& palette,
                                  const QString& styleSheet) {
    Styles()[name] = Style{palette, styleSheet};
}

void TStyleManager::RegisterStyle(const QString& name, const TStyleColors& colors,
                                  const QString& accent, int radius) {
    RegisterStyle(name, MakePalette(colors), StyleSheet(colors, accent, radius));
}

QStringList TStyleManager::StyleNames() {
    QStringList names{WindowsName};
    for (const auto& [name, style] : Styles()) {
        if (name != WindowsName) names.append(name);
    }
    return names;
}

bool TStyleManager::TrySetStyle(const QString& name, bool showErrorDialog) {
    auto it = Styles().find(name);
    if (it == Styles().end() && name != WindowsName) {
        if (showErrorDialog) Dialogs().ShowError(QStringLiteral("Style '%1' not found").arg(name));
        return false;
    }
    // Applying the active style again would re-polish every widget and drop
    // the fonts the controls set on them.
    if (name == Active()) return true;
    UseFusion();
    // From one sheet to another Qt gives each widget back the font and the
    // palette it had when the first sheet met it, not the ones its control
    // set since: these are kept and set again.
    struct Own {
        QPointer<QWidget> Widget;
        std::optional<QFont> Font;
        std::optional<QPalette> Palette;
    };
    std::vector<Own> own;
    if (!qApp->styleSheet().isEmpty()) {
        for (QWidget* w : QApplication::allWidgets()) {
            Own o{w, {}, {}};
            if (w->testAttribute(Qt::WA_SetFont)) o.Font = w->font();
            if (w->testAttribute(Qt::WA_SetPalette)) o.Palette = w->palette();
            if (o.Font || o.Palette) own.push_back(o);
        }
    }
    if (it != Styles().end()) {
        qApp->setPalette(it->second.Palette);
        qApp->setStyleSheet(it->second.Sheet);
    } else {
        qApp->setPalette(PlainPalette());
        qApp->setStyleSheet(PlainStyleSheet());
    }
    for (const Own& o : own) {
        if (!o.Widget) continue;
        if (o.Palette) o.Widget->setPalette(*o.Palette);
        if (o.Font) o.Widget->setFont(*o.Font);
    }
    Active() = name;
    return true;
}

QString TStyleManager::ActiveStyleName() {
    return Active().isEmpty() ? WindowsName : Active();
}

void TStyleManager::ResetForTesting() {
    Styles().clear();
    TrySetStyle(WindowsName, false);
}
