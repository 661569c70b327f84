// Huge values in the value labels of a real main form: a garbled line that
// reads as 1E62 must not run the big value, the energy or the statistics
// over their captions. Every label's text lies inside its own place, clear
// of its neighbour, in every style, display mode and window size, and still
// reads as the value it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include <QFontMetrics>
#include <QLocale>
#include <QWidget>

#include "app/Style.h"
#include "platform/chart/Chart.h"
#include "platform/core/FormatFloat.h"
#include "series/core/Energy.h"
#include "series/core/NumberText.h"
#include "support/FormFixture.h"

namespace {

// The second shot of each series, after 812.3: lines as a chronograph (or a
// noisy cable) sends them.
const char* const SecondShots[] = {
    "815.4",
    "123456789012.345",
    "1E15",
    "9.87654321012345E20",
    "1E62",
    "-1E62",
    "9.99999999999999E61",
    "99999999999999999999999999999999999999999999999999999999999999",
};

// Window sizes: the design size, the narrowest the form allows, a low one
// and a doubled one.
struct TClientSize {
    int Width;
    int Height;
};
const TClientSize Sizes[] = {{865, 554}, {800, 554}, {900, 330}, {1730, 1108}};

enum class TDisplay { Energy, PowerFactor, Ipsc };

// Where a control lies in the form's window.
QRect RectOf(TForm& form, TControl* control) {
    QWidget* widget = control->Widget();
    return QRect(widget->mapTo(form.Widget(), QPoint(0, 0)), widget->size());
}

}  // namespace

class HugeValueLabels : public FormFixture {
protected:
    TForm1& StartInStyle(int index) {
        WriteTextFile(IniFilePath(),
                      "[Settings]\nMU=10\nMultiplier=1\nStyle=" + QByteArray::number(index) + "\n");
        ApplySavedStyle();
        return StartFormOffline();
    }

    void ShowDisplay(TDisplay display) {
        TForm1& form = Form();
        // P from the energy display gives PF, O from PF gives PF IPSC.
        if (display != TDisplay::Energy) form.TogglePowerFactor();
        if (display == TDisplay::Ipsc) form.TogglePowerFactorIpsc();
    }

    void ResetDisplay(TDisplay display) {
        TForm1& form = Form();
        // O from PF IPSC, P from PF: back to the energy display.
        if (display == TDisplay::Ipsc) form.TogglePowerFactorIpsc();
        if (display == TDisplay::PowerFactor) form.TogglePowerFactor();
    }

    // The label's text lies whole inside the label, and the label clear of
    // its neighbour; the text reads back as expected, to the digits shown.
    void ExpectFitsAndReads(TLabel* label, TControl* neighbour, double expected) {
        TForm1& form = Form();
        const QString text = label->Caption();
        SCOPED_TRACE(label->Name.toStdString() + " \"" + text.toStdString() + "\"");
        QWidget* widget = label->Widget();
        const int advance = QFontMetrics(widget->font()).horizontalAdvance(text);
        EXPECT_LE(advance, widget->width());
        EXPECT_FALSE(RectOf(form, label).intersects(RectOf(form, neighbour)));
        EXPECT_TRUE(form.Widget()->rect().contains(RectOf(form, label)));

        // A fitting text may have more characters than a list line reads.
        bool read = false;
        const double shown =
            QLocale::c().toDouble(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &read);
        ASSERT_TRUE(read);
        EXPECT_NEAR(shown, expected, 0.06 + 1e-3 * std::fabs(expected));
    }

    void ExpectLabelsFit(double first, double second, TDisplay display) {
        TForm1& form = Form();
        const TUnitState units{true, false};
        const double mean = first / 2 + second / 2;
        ExpectFitsAndReads(form.Label2, form.Label16, second);
        ExpectFitsAndReads(form.Label3, form.Label9, mean);
        ExpectFitsAndReads(form.Label4, form.Label10, std::max(first, second));
        ExpectFitsAndReads(form.Label5, form.Label11, std::min(first, second));
        ExpectFitsAndReads(form.Label6, form.Label12, std::fabs(second - first));
        const double deviation = std::fabs(second - first) / std::sqrt(2.0);
        ExpectFitsAndReads(form.Label7, form.Label13, deviation);
        if (display == TDisplay::Energy) {
            ExpectFitsAndReads(form.Label15, form.Label17, ShotEnergy(second, 1, units));
            ExpectFitsAndReads(form.Label19, form.Label21,
                               AverageEnergy(first * first + second * second, 2, 1, units));
        } else {
            const bool ipsc = display == TDisplay::Ipsc;
            const auto shown = [ipsc](double pf) {
                const TPicturedValue number = PowerFactorNumber(pf, ipsc);
                return number.Value;
            };
            ExpectFitsAndReads(form.Label15, form.Label17, shown(PowerFactor(second, 1, units)));
            ExpectFitsAndReads(form.Label19, form.Label21, shown(PowerFactor(mean, 1, units)));
        }
    }
};

TEST_F(HugeValueLabels, EveryValueFitsItsLabelInEveryStyleModeAndSize) {
    for (int style = 0; style < StyleNames().size(); ++style) {
        SCOPED_TRACE(StyleNames()[style].toStdString());
        StartInStyle(style);
        for (const char* second : SecondShots) {
            SCOPED_TRACE(second);
            double value = 0;
            ASSERT_TRUE(ParseDotDouble(QString::fromLatin1(second), value));
            Form().ButtonClearClick(nullptr);
            ResizeClient(865, 554);
            Feed({QStringLiteral("812.3"), QString::fromLatin1(second)});
            ASSERT_EQ(Form().Label8->Caption(), QStringLiteral("2"));
            for (const TDisplay display :
                 {TDisplay::Energy, TDisplay::PowerFactor, TDisplay::Ipsc}) {
                SCOPED_TRACE(int(display));
                ShowDisplay(display);
                // The power-factor texts are no wider than the energy's: the
                // design size and the narrowest one do for them.
                const std::size_t sizes = display == TDisplay::Energy ? std::size(Sizes) : 2;
                for (std::size_t k = 0; k < sizes; ++k) {
                    const TClientSize& size = Sizes[k];
                    SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
                    ResizeClient(size.Width, size.Height);
                    ExpectLabelsFit(812.3, value, display);
                }
                ResizeClient(865, 554);
                ResetDisplay(display);
            }
        }
        CloseForm();
    }
}

// Values that fit keep the texts they always had; a huge one shows at most
// the 15 digits a double holds, in exponent form where its digits do not
// fit, and a file takes every digit as before.
TEST_F(HugeValueLabels, OrdinaryValuesKeepTheirTextsAndFilesEveryDigit) {
    TForm1& form = StartInStyle(1);
    Feed({QStringLiteral("812.3"), QStringLiteral("815.45")});
    EXPECT_EQ(form.Label2->Caption(), QStringLiteral("815.45"));
    EXPECT_EQ(form.Label3->Caption(), QStringLiteral("813.9"));
    EXPECT_EQ(form.Label6->Caption(), QStringLiteral("3.2"));
    EXPECT_EQ(form.Label15->Caption(), QStringLiteral("332.48"));

    form.ButtonClearClick(nullptr);
    Feed({QStringLiteral("812.3"), QStringLiteral("1E62")});
    EXPECT_EQ(form.Label2->Caption(), QStringLiteral("1E62"));
    EXPECT_EQ(form.Label4->Caption(), QStringLiteral("1E62"));
    EXPECT_EQ(form.Label3->Caption(), QStringLiteral("5E61"));
    EXPECT_EQ(form.Label5->Caption(), QStringLiteral("812.3"));
    EXPECT_EQ(form.Label15->Caption(), QStringLiteral("5E120"));
    // SV is 1e62 / sqrt(2): its digits, rounded, never more than 15 of them.
    const QString deviation = form.Label7->Caption();
    EXPECT_TRUE(deviation.startsWith(QStringLiteral("7.07"))) << deviation.toStdString();
    EXPECT_TRUE(deviation.endsWith(QStringLiteral("E61"))) << deviation.toStdString();
    EXPECT_LE(deviation.size(), 20);

    // The CSV's row 1 takes the statistics with every digit, as it always has.
    const QString path = FDir.filePath(QStringLiteral("huge.csv"));
    FDialogs.QueueFile(path);
    TForm1Probe::FTxtFormat(form) = false;
    form.ButtonSaveClick(nullptr);
    const QStringList rows = QString::fromUtf8(ReadFileBytes(path)).split(QStringLiteral("\r\n"));
    ASSERT_GE(rows.size(), 4);
    const QStringList cells = rows[3].split(QLatin1Char('\t'));
    ASSERT_GE(cells.size(), 12);
    EXPECT_EQ(cells[4], FormatFloat(QStringLiteral("0.0"), 1e62));
    EXPECT_EQ(cells[3], FormatFloat(QStringLiteral("0.0"), 812.3 / 2 + 1e62 / 2));
}
