// Units, weight, energy and power factor on a real main form: the labels
// against values computed here from the physics, the weight box and its
// settings keys, and the units switch in plain and CNV mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <QLineEdit>
#include <QStringList>

#include "platform/chart/Chart.h"
#include "platform/core/FormatFloat.h"
#include "series/core/NumberText.h"
#include "series/core/Statistics.h"
#include "support/FormFixture.h"

namespace {

using P = TForm1Probe;

// Metres in one foot, so m/s divided by Foot gives ft/s: 300 m/s becomes 984.25 ft/s.
constexpr double Foot = 0.3048;
// Grams in one grain, so grams divided by Grain gives grains: 8 g becomes about 123.46 gr.
constexpr double Grain = 0.06479891;

// One key and value for the [Settings] section of the ini file, written before the form starts or
// while it runs.
struct Setting {
    const char* Key;
    const char* Value;
};

// QString::number always uses a dot, so the expected strings here carry a dot whatever decimal
// separator the form is set to.
QString Fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// The energy divisor as the physics gives it: grams and m/s make 2000 per
// joule, grains and ft/s 450436.68 per foot-pound; Mix swaps the weight unit.
double Divisor(bool metric, bool mix) {
    // With Mix in metric, the box holds grains, so grains times Grain gives grams. For example
    // 123.45 gr at 300 m/s: 123.45 * 90000 / (2000 / 0.06479891) gives 359.97.
    if (metric) return mix ? 2000 / Grain : 2000;
    // With Mix in imperial, the box holds grams, and grams / Grain gives grains. Without Mix:
    // 123.5 gr at 985 ft/s: 123.5 * 970225 / 450436.68 gives 266.01.
    return mix ? 450436.68 * Grain : 450436.68;
}

// Kinetic energy of one shot in the label's unit: weight times velocity squared over the divisor.
// A negative velocity gives the same energy as a positive one.
double ExpectedEnergy(double velocity, double weight, bool metric, bool mix) {
    return weight * velocity * velocity / Divisor(metric, mix);
}

double ExpectedPowerFactor(double velocity, double weight, bool metric, bool mix) {
    // Velocity goes to ft/s first, and a negative velocity counts as zero, so the power factor is
    // never negative.
    const double feet = std::max(0.0, metric ? velocity / Foot : velocity);
    // The box holds grains when metric equals mix (plain imperial, or metric with Mix). Otherwise
    // it holds grams, which are turned into grains. Example: 8 g and 984.25 ft/s give 123.46 *
    // 984.25 / 1000, about 121.5.
    const double grains = std::max(0.0, metric == mix ? weight : weight / Grain);
    return feet * grains / 1000;
}

}  // namespace

class Units : public FormFixture {
protected:
    // Each pair is written at once into [Settings], with the value read as Latin-1.
    void WriteSettings(std::initializer_list<Setting> settings) {
        for (const Setting& s : settings)
            WriteIniValue("Settings", s.Key, QString::fromLatin1(s.Value));
    }

    // Reads a key back from [Settings], so a test can check what the form stored.
    QString Ini(const char* key) { return IniValue("Settings", key); }

    // Shots through the line intake, one chronograph line each, in the unit shown.
    void Feed(const std::vector<double>& shown) {
        // Each value is turned into its own chronograph line, formatted by FormatDot2, and goes
        // through the same intake as a live shot.
        for (const double v : shown)
            FormFixture::Feed({QStringLiteral("V=") + FormatDot2(v) + QStringLiteral(" nr 1")});
    }

    // Sets the two display flags directly on the form, then relabels and recomputes. Both flags
    // must be set before the two refreshes, or the labels show a mixed state.
    void SetDisplay(bool powerFactor, bool ipsc) {
        P::FPowerFactorMode(Form()) = powerFactor;
        P::FPowerFactorIpsc(Form()) = ipsc;
        Form().UpdateUnitLabels();
        Form().RefreshEnergyLabels();
    }

    // The velocity list as text lines, so a test can see whether a unit switch rewrote or kept
    // them.
    QStringList MemoLines() { return Form().Memo1->Lines()->ToStringList(); }
};

// Each row gives one shot with its expected last-shot energy, plain power factor (a whole number)
// and IPSC power factor (one decimal).
TEST_F(Units, KnownShotsGiveTheirEnergyAndPowerFactor) {
    struct Case {
        bool metric, mix;
        const char* weight;
        double velocity;
        const char* energy;
        const char* pf;
        const char* ipsc;
    };
    const Case cases[] = {
        {true, false, "8", 300, "360.00", "121", "121.5"},
        {false, false, "123.5", 985, "266.01", "121", "121.6"},
        {true, true, "123.45", 300, "359.97", "121", "121.5"},
        // A negative velocity has an energy but no negative power factor.
        {true, false, "8", -300, "360.00", "0", "0.0"},
    };
    // One form serves every case, so each case sets its own units, weight and statistics first.
    StartForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        Form().CheckBox1->SetChecked(c.metric);
        Form().CheckBox2->SetChecked(c.mix);
        Form().Edit1->SetText(QString::fromLatin1(c.weight));
        // Clears the statistics so this case's single shot is the only one counted.
        ShownSeries().StatsReset();
        Feed({c.velocity});
        // Row one: 8 g at 300 m/s is 8 * 90000 / 2000 = 360.00 J.
        EXPECT_EQ(Form().Label15->Caption(), c.energy);
        // Power factor shown as a whole number: 121.5 shows as 121.
        SetDisplay(true, false);
        EXPECT_EQ(Form().Label15->Caption(), c.pf);
        SetDisplay(true, true);
        EXPECT_EQ(Form().Label15->Caption(), c.ipsc);
        // Back to the energy display, so the next case's first check reads an energy.
        SetDisplay(false, false);
    }
}

// All four combinations of the Units and Mix boxes, with the captions expected for each.
TEST_F(Units, EveryUnitStateShowsEnergiesPowerFactorsAndCaptions) {
    struct Case {
        bool metric, mix;
        const char* velocityUnit;
        const char* energyUnit;
        const char* weightUnit;
    };
    // The gram caption carries a trailing space, and the comparison includes it.
    const Case cases[] = {
        {true, false, "m/s", "J", "g "},
        {true, true, "m/s", "J", "gr"},
        {false, false, "ft/s", "ft-lb", "gr"},
        {false, true, "ft/s", "ft-lb", "g "},
    };
    // These are fed in the unit shown; Label15 shows the last shot and Label19 the average.
    const std::vector<double> shots = {301.7, 289.4, 312.9};
    const double weight = 9.53;
    StartForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.velocityUnit) + " " + c.weightUnit);
        // Empties the list, the velocity cache and the statistics, so each case averages only its
        // own three shots.
        EmptyListQuietly();
        ShownSeries().RebuildVelocityCache({}, true);
        ShownSeries().StatsReset();
        Form().CheckBox1->SetChecked(c.metric);
        Form().CheckBox2->SetChecked(c.mix);
        Form().Edit1->SetText(QStringLiteral("9.53"));
        Feed(shots);

        // Average energy is the mean of the squared velocities times weight over the divisor: the
        // mean of the energies, not the energy of the mean velocity.
        double sumSquares = 0;
        for (const double v : shots) sumSquares += v * v;
        // Power factor is linear in velocity, so the average power factor comes from the mean
        // velocity.
        const double mean = (shots[0] + shots[1] + shots[2]) / 3;
        EXPECT_EQ(Form().Label16->Caption(), c.velocityUnit);
        EXPECT_EQ(Form().Label17->Caption(), c.energyUnit);
        EXPECT_EQ(Form().Label18->Caption(), c.weightUnit);
        EXPECT_EQ(Form().Label21->Caption(), "EAVG");
        EXPECT_EQ(Form().Label15->Caption(),
                  Fixed(ExpectedEnergy(shots.back(), weight, c.metric, c.mix), 2));
        EXPECT_EQ(Form().Label19->Caption(),
                  Fixed(sumSquares / 3 * weight / Divisor(c.metric, c.mix), 2));

        SetDisplay(true, false);
        EXPECT_EQ(Form().Label17->Caption(), "PF");
        EXPECT_EQ(Form().Label21->Caption(), "PAVG");
        // In the plain power-factor display the expected value is floored, so a fraction never
        // rounds up.
        EXPECT_EQ(Form().Label15->Caption(), QString::number(std::floor(ExpectedPowerFactor(
                                                 shots.back(), weight, c.metric, c.mix))));
        EXPECT_EQ(Form().Label19->Caption(),
                  QString::number(std::floor(ExpectedPowerFactor(mean, weight, c.metric, c.mix))));
        // The IPSC display shows the same power factor with one decimal instead of flooring it.
        SetDisplay(true, true);
        EXPECT_EQ(Form().Label15->Caption(),
                  Fixed(ExpectedPowerFactor(shots.back(), weight, c.metric, c.mix), 1));
        EXPECT_EQ(Form().Label19->Caption(),
                  Fixed(ExpectedPowerFactor(mean, weight, c.metric, c.mix), 1));
        SetDisplay(false, false);
    }
}

// With no shot yet, both labels show zeros shaped for the display and for the current decimal
// separator. The last-shot and average labels differ: "0.00" against "00.0".
TEST_F(Units, ZeroPlaceholdersFollowTheDisplayAndTheDecimalSeparator) {
    struct Case {
        bool powerFactor, ipsc;
        QChar separator;
        const char* last;
        const char* average;
    };
    const Case cases[] = {
        {false, false, '.', "0.00", "00.0"}, {true, false, '.', "0", "0"},
        {true, true, '.', "0.0", "0.0"},     {false, false, ',', "0,00", "00,0"},
        {true, true, ',', "0,0", "0,0"},
    };
    StartForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // Switches the separator the form formats with, without touching the system locale.
        SetDecimalSeparatorForTesting(c.separator);
        // No shot yet and no number in the big label.
        Form().Label2->SetCaption(QStringLiteral("--"));
        SetDisplay(c.powerFactor, c.ipsc);
        EXPECT_EQ(Form().Label15->Caption(), c.last);
        EXPECT_EQ(Form().Label19->Caption(), c.average);
        // The form's own helpers must give the same text as the labels.
        EXPECT_EQ(Form().ZeroEnergyText(), c.last);
        EXPECT_EQ(Form().ZeroAverageEnergyText(), c.average);
    }
    // A real shot with a comma separator: 8 g at 300 m/s gives 360,00 rather than 360.00.
    SetDecimalSeparatorForTesting(QLatin1Char(','));
    SetDisplay(false, false);
    Form().Edit1->SetText(QStringLiteral("8"));
    Feed({300});
    EXPECT_EQ(Form().Label15->Caption(), "360,00");
}

// Each row types one text into the weight box and checks the stored grams, the box text and the
// Multiplier key. Refused text stays in the box but changes neither the grams nor the key. Values
// above 500000 are clamped and negative ones become 0.
TEST_F(Units, WeightBoxInputIsClampedOrRefusedWithoutLosingShots) {
    struct Case {
        bool mix;
        bool powerFactor;
        const char* typed;
        double grams;            // the stored weight afterwards
        const char* box;         // the box afterwards
        const char* multiplier;  // [Settings] Multiplier afterwards
    };
    // The form starts metric with the box at 2 g.
    const Case cases[] = {
        {false, false, "abc", 2, "abc", "2"},
        {false, false, "", 2, "", "2"},
        {false, false, "1,5", 1.5, "1,5", "1,5"},
        {false, false, "600000", 500000, "500000", "500000"},
        {true, false, "600000", 500000 * Grain, "500000", "500000"},
        {false, false, "-3", 0, "0", "0"},
        {false, false, "1e300", 500000, "500000", "500000"},
        // In a power-factor display the box keeps what was typed.
        {false, true, "600000", 500000, "600000", "600000"},
        // Longer than a number can be: refused like any other text.
        {false, false, "1234567890123456789012345678901234567890123456789012345678901234", 2,
         "1234567890123456789012345678901234567890123456789012345678901234", "2"},
    };
    // Each case starts a new form from freshly written settings and deletes the ini at the end, so
    // no case sees another's weight.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // MU carries both boxes: "10" is metric without Mix and "11" metric with Mix. With Mix the
        // box is in grains, so a clamped 500000 is stored as 500000 * Grain grams.
        WriteSettings({{"MU", c.mix ? "11" : "10"}, {"Multiplier", "2"}, {"CNV", "0"}});
        StartForm();
        // Two shots go in before the typing, so the checks below show that no weight input drops a
        // shot.
        Feed({300, 310});
        if (c.powerFactor) SetDisplay(true, false);
        Form().Edit1->SetText(QString::fromLatin1(c.typed));

        EXPECT_DOUBLE_EQ(P::FWeightGrams(Form()), c.grams);
        EXPECT_EQ(Form().Edit1->Text(), c.box);
        EXPECT_EQ(Ini("Multiplier"), c.multiplier);
        EXPECT_EQ(Ini("MU"), c.mix ? "11" : "10");
        EXPECT_EQ(MemoLines(), QStringList({"300", "310"}));
        EXPECT_EQ(ShownSeries().Stats().Count, 2);
        // The energy label follows the box text. Text that does not parse counts as weight 0 here,
        // so "abc" expects 0.00 although the stored grams stay 2.
        if (!c.powerFactor) {
            double shownWeight = 0;
            if (!ParseDotDouble(Form().Edit1->Text(), shownWeight)) shownWeight = 0;
            EXPECT_EQ(Form().Label15->Caption(),
                      Fixed(ExpectedEnergy(310, shownWeight, true, c.mix), 2));
        }
        CloseForm();
        QFile::remove(IniFilePath());
    }
}

// An accepted weight writes Multiplier exactly as typed and MultiplierG as grams to 15 significant
// digits. MU "0" and "11" mean a grain box, so 55 gr is stored as 55 * Grain g.
TEST_F(Units, AcceptedWeightWritesBothKeys) {
    struct Case {
        const char* mu;
        const char* typed;
        double grams;
    };
    const Case cases[] = {
        {"10", "8", 8}, {"10", "7.25", 7.25},     {"0", "123.5", 123.5 * Grain},
        {"1", "8", 8},  {"11", "55", 55 * Grain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        WriteSettings({{"MU", c.mu}, {"CNV", "0"}});
        StartForm();
        Form().Edit1->SetText(QString::fromLatin1(c.typed));
        EXPECT_DOUBLE_EQ(P::FWeightGrams(Form()), c.grams);
        EXPECT_EQ(Ini("Multiplier"), c.typed);
        EXPECT_EQ(Ini("MultiplierG"), QString::number(c.grams, 'g', 15));
        CloseForm();
        QFile::remove(IniFilePath());
    }
}

// With CNV off, a unit change only reinterprets the numbers: the list, the box and Multiplier keep
// their text. The energy is recomputed from 310.5 and 8 read in the new units.
TEST_F(Units, PlainModeUnitChangeRelabelsAndKeepsEveryNumber) {
    WriteSettings({{"MU", "10"}, {"Multiplier", "8"}, {"CNV", "0"}});
    StartForm();
    Feed({300, 310.5});
    struct Step {
        bool metric, mix;
        const char* mu;
        const char* weightUnit;
    };
    // The order walks through all four MU values, each differing from the one before.
    const Step steps[] = {
        {false, false, "0", "gr"},
        {false, true, "1", "g "},
        {true, true, "11", "gr"},
        {true, false, "10", "g "},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mu);
        Form().CheckBox1->SetChecked(s.metric);
        Form().CheckBox2->SetChecked(s.mix);
        EXPECT_EQ(MemoLines(), QStringList({"300", "310.5"}));
        EXPECT_EQ(Form().Edit1->Text(), "8");
        EXPECT_EQ(Ini("MU"), s.mu);
        EXPECT_EQ(Ini("Multiplier"), "8");
        EXPECT_EQ(Form().Label18->Caption(), s.weightUnit);
        EXPECT_EQ(Form().Label16->Caption(), s.metric ? "m/s" : "ft/s");
        EXPECT_EQ(Form().Label15->Caption(), Fixed(ExpectedEnergy(310.5, 8, s.metric, s.mix), 2));
        // The form's record of the last units must follow each switch.
        EXPECT_EQ(P::FLastUnitsMetric(Form()), s.metric);
        EXPECT_EQ(P::FLastWeightMix(Form()), s.mix);
    }
}

// With CNV on, a unit switch converts the list, the snapshot, the box and the statistics, while
// the grams and the metre velocity cache stay as they were.
TEST_F(Units, CnvModeConvertsListSnapshotWeightAndStatisticsThereAndBack) {
    WriteSettings({{"MU", "10"}, {"MultiplierG", "8"}, {"CNV", "1"}});
    StartForm();
    ASSERT_TRUE(Form().IsCnvMode());
    EXPECT_EQ(Form().Edit1->Text(), "8");
    const std::vector<double> metres = {300, 310.5, 295.25};
    Feed(metres);
    // One numeric and one text line, to show that only numbers are converted.
    P::FMemoSnapshot(Form()) = {QStringLiteral("1000"), QStringLiteral("note")};

    Form().CheckBox1->SetChecked(false);
    QStringList feet;
    // Each metre value divided by Foot and formatted as a list line: 300 becomes 984.25.
    for (const double v : metres) feet << FormatDot2(v / Foot);
    EXPECT_EQ(MemoLines(), feet);
    EXPECT_EQ(ShownSeries().Stats().Count, 3);
    EXPECT_NEAR(ShownSeries().Stats().Mean, (300 + 310.5 + 295.25) / 3 / Foot, 1e-6);
    EXPECT_EQ(P::FMemoSnapshot(Form()).Lines(), QStringList({"3280.84", "note"}));
    // The box shows the same 8 g in grains, about 123.46; the stored grams stay exactly 8.
    EXPECT_EQ(Form().Edit1->Text(), FormatDot12(8 / Grain));
    EXPECT_DOUBLE_EQ(P::FWeightGrams(Form()), 8);
    EXPECT_EQ(Form().Label16->Caption(), "ft/s");
    // The energy comes from metres and grams, turned into foot-pounds by 0.737562149 per joule:
    // 295.25^2 * 8 / 2000 is about 348.69 J, or about 257.18 ft-lb.
    EXPECT_EQ(Form().Label15->Caption(), Fixed(295.25 * 295.25 * 8 / 2000 * 0.737562149, 2));
    EXPECT_EQ(Ini("MU"), "0");
    EXPECT_EQ(Ini("MultiplierG"), "8");
    // Multiplier holds the box text in grains, while MultiplierG keeps the grams.
    EXPECT_EQ(Ini("Multiplier"), FormatDot12(8 / Grain));

    Form().CheckBox1->SetChecked(true);
    // Switching back gives the original lines exactly, not values rounded through feet.
    EXPECT_EQ(MemoLines(), QStringList({"300", "310.5", "295.25"}));
    EXPECT_EQ(ShownSeries().Stats().Count, 3);
    EXPECT_NEAR(ShownSeries().Stats().Mean, (300 + 310.5 + 295.25) / 3, 1e-9);
    EXPECT_EQ(P::FMemoSnapshot(Form()).Lines(), QStringList({"1000", "note"}));
    EXPECT_EQ(Form().Edit1->Text(), "8");
    EXPECT_EQ(Form().Label15->Caption(), Fixed(295.25 * 295.25 * 8 / 2000, 2));
    EXPECT_EQ(Ini("MU"), "10");
}

// A unit switch in CNV mode must not reset a manual axis range or the zoom state set by the user.
TEST_F(Units, CnvModeKeepsTheScrollingWindowTheUserSet) {
    WriteSettings({{"MU", "10"}, {"MultiplierG", "8"}, {"CNV", "1"}, {"CheckBoxScroll", "1"}});
    StartForm();
    Feed({300, 310, 320, 330, 340});
    // Pins the bottom axis to a manual range of 1.5 to 3.5 and marks the zoom as active, anchored
    // at the end.
    TChartAxis* axis = Form().Chart1->BottomAxis();
    axis->SetAutomatic(false);
    axis->SetMinMax(1.5, 3.5);
    P::FZoomActive(Form()) = true;
    P::FZoomAnchor(Form()) = TZoomAnchor::End;
    P::FZoomSteps(Form()) = 1;

    Form().CheckBox1->SetChecked(false);
    EXPECT_FALSE(axis->Automatic());
    EXPECT_DOUBLE_EQ(axis->Minimum(), 1.5);
    EXPECT_DOUBLE_EQ(axis->Maximum(), 3.5);
    EXPECT_TRUE(P::FZoomActive(Form()));
    EXPECT_EQ(P::FZoomAnchor(Form()), TZoomAnchor::End);
    EXPECT_EQ(P::FZoomSteps(Form()), 1);
    // The series still holds all five shots after the conversion.
    EXPECT_EQ(P::FActiveSeries(Form())->Count(), 5);
}

// Ticking Mix in CNV mode leaves the velocities alone and only changes the box's weight unit.
TEST_F(Units, CnvModeMixAloneRewritesOnlyTheWeight) {
    WriteSettings({{"MU", "10"}, {"MultiplierG", "8"}, {"CNV", "1"}});
    StartForm();
    Feed({300, 310.5});
    Form().CheckBox2->SetChecked(true);
    EXPECT_EQ(MemoLines(), QStringList({"300", "310.5"}));
    EXPECT_EQ(Form().Edit1->Text(), FormatDot12(8 / Grain));
    EXPECT_EQ(Form().Label18->Caption(), "gr");
    // The grams are unchanged, so the energy is still 310.5^2 * 8 / 2000, about 482.0 J.
    EXPECT_EQ(Form().Label15->Caption(), Fixed(310.5 * 310.5 * 8 / 2000, 2));
    EXPECT_EQ(Ini("MU"), "11");
    Form().CheckBox2->SetChecked(false);
    EXPECT_EQ(Form().Edit1->Text(), "8");
    EXPECT_EQ(Ini("MultiplierG"), "8");
}

// The weight the program writes into the box reads from its first digit:
// a box scrolled to its end would show "3352941" for 15.432358352941 gr.
TEST_F(Units, CnvWeightRewrittenByAUnitSwitchShowsFromItsStart) {
    // Each case reaches a box rewritten to grains in a different way: by unticking Units, by
    // ticking Mix, or by starting in grains.
    struct Case {
        const char* name;
        const char* mu;
        std::function<void(TForm1&)> change;
        QString shown;
    };
    const Case cases[] = {
        {"Units unticked", "10", [](TForm1& f) { f.CheckBox1->SetChecked(false); },
         FormatDot12(1 / Grain)},
        {"Mix ticked", "10", [](TForm1& f) { f.CheckBox2->SetChecked(true); },
         FormatDot12(1 / Grain)},
        {"grains at start", "0", [](TForm1&) {}, FormatDot12(1 / Grain)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings({{"MU", c.mu}, {"MultiplierG", "1"}, {"CNV", "1"}});
        StartForm();
        // Reaches the real Qt line edit, to check the caret and the view.
        auto* box = qobject_cast<QLineEdit*>(Form().Edit1->Widget());
        // A failed cast would make every call below dereference null, so the case stops here.
        ASSERT_TRUE(box);
        c.change(Form());
        EXPECT_EQ(Form().Edit1->Text(), c.shown);
        EXPECT_DOUBLE_EQ(P::FWeightGrams(Form()), 1);
        // Painted as the shooter sees it: the caret, and with it the view,
        // at the text's start, inside the box.
        EXPECT_EQ(box->cursorPosition(), 0);
        // Renders the widget, so the caret geometry reflects what would be painted.
        box->grab();
        // The caret rectangle in the box's coordinates; its centre must lie within the visible
        // contents.
        const QRect caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_TRUE(box->contentsRect().contains(caret.center()))
            << caret.x() << " in a box " << box->width() << " wide";
        CloseForm();
        QFile::remove(IniFilePath());
    }
}

// How CNV start-up picks the weight: a valid MultiplierG wins over Multiplier. A negative
// MultiplierG falls back to Multiplier, an empty one with text in Multiplier gives 1 g, and 0 is
// accepted as it is.
TEST_F(Units, CnvStartTakesTheStoredWeightAndKeepsTheSettings) {
    struct Case {
        const char* mu;
        const char* multiplierG;
        const char* multiplier;
        double grams;
    };
    // Row one: MultiplierG 8 beats Multiplier 99. Row two: -1 is refused, so Multiplier 5 is read
    // as grams in a metric box.
    const Case cases[] = {
        {"10", "8", "99", 8},
        {"10", "-1", "5", 5},
        {"10", "0", "5", 0},
        {"10", "", "abc", 1},
        {"0", "", "123.5", 123.5 * Grain},
        // Start-up restores an imperial Units box before it reads the weight:
        // neither the weight nor MU may be overwritten on the way.
        {"0", "8", "99", 8},
        {"1", "8", "99", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mu) + "/" + c.multiplierG + "/" + c.multiplier);
        WriteSettings({{"MU", c.mu},
                       {"MultiplierG", c.multiplierG},
                       {"Multiplier", c.multiplier},
                       {"CNV", "1"}});
        StartForm();
        EXPECT_DOUBLE_EQ(P::FWeightGrams(Form()), c.grams);
        // The same rule as ExpectedPowerFactor: the box is in grains when both checkboxes agree.
        const bool grains = Form().CheckBox1->Checked() == Form().CheckBox2->Checked();
        const QString box = FormatDot12(grains ? c.grams / Grain : c.grams);
        EXPECT_EQ(Form().Edit1->Text(), box);
        // Start-up rewrites both weight keys from the chosen grams, while MU must keep its value.
        EXPECT_EQ(Ini("MultiplierG"), QString::number(c.grams, 'g', 15));
        EXPECT_EQ(Ini("Multiplier"), box);
        EXPECT_EQ(Ini("MU"), c.mu);
        CloseForm();
        QFile::remove(IniFilePath());
    }
}

// The form asks the file each time, so a value written while it runs counts at once. Only integers
// other than 0 turn the mode on, and a missing file turns it off.
TEST_F(Units, CnvModeIsReadFromTheFileAtEveryUse) {
    StartForm();
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{"0", false}, {"1", true}, {"-2", true}, {"abc", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WriteSettings({{"CNV", c.value}});
        EXPECT_EQ(Form().IsCnvMode(), c.on);
    }
    QFile::remove(IniFilePath());
    EXPECT_FALSE(Form().IsCnvMode());
}

// MU "0" means ft/s. The shots are fed as 300 and 320 m/s in feet, so the cache holds metres and
// the energy comes from metres and 8 g.
TEST_F(Units, CnvEnergiesComeFromTheCacheAndTheGrams) {
    WriteSettings({{"MU", "0"}, {"MultiplierG", "8"}, {"CNV", "1"}});
    StartForm();
    Feed({300 / Foot, 320 / Foot});
    // 320^2 * 8 / 2000 = 409.6 J, about 302.11 ft-lb.
    EXPECT_EQ(Form().Label15->Caption(), Fixed(320.0 * 320 * 8 / 2000 * 0.737562149, 2));
    EXPECT_EQ(Form().Label19->Caption(),
              Fixed((300.0 * 300 + 320.0 * 320) / 2 * 8 / 2000 * 0.737562149, 2));
    // Replaces the cache with a single 300 m/s. The label then reads 360 J * 0.737562149 = 265.52
    // ft-lb, which shows it is taken from the cache and not from the list.
    ShownSeries().RebuildVelocityCache(std::vector<double>{300}, true);
    Form().RefreshEnergyLabels();
    EXPECT_EQ(Form().Label15->Caption(), "265.52");
}

// P switches the plain power factor on or off. O switches the IPSC display on or off, and either
// key also moves away from the other's display. Each key also clears the status label.
TEST_F(Units, PowerFactorKeysCycleTheDisplay) {
    struct Step {
        char key;
        bool powerFactor, ipsc;
        const char* energyUnit;
        const char* caption;
    };
    // Starting from the energy display, these six steps visit every transition between the three
    // displays.
    const Step steps[] = {
        {'P', true, false, "PF", "PAVG"}, {'P', false, false, "J", "EAVG"},
        {'O', true, true, "PF", "PAVG"},  {'P', true, false, "PF", "PAVG"},
        {'O', true, true, "PF", "PAVG"},  {'O', false, false, "J", "EAVG"},
    };
    StartForm();
    for (const Step& s : steps) {
        Form().Label20->SetCaption(QStringLiteral("status"));
        if (s.key == 'P')
            Form().TogglePowerFactor();
        else
            Form().TogglePowerFactorIpsc();
        EXPECT_EQ(P::FPowerFactorMode(Form()), s.powerFactor);
        EXPECT_EQ(P::FPowerFactorIpsc(Form()), s.ipsc);
        EXPECT_EQ(Form().Label17->Caption(), s.energyUnit);
        EXPECT_EQ(Form().Label21->Caption(), s.caption);
        EXPECT_EQ(Form().Label20->Caption(), "");
    }
}

// Numeric lines are multiplied by the factor and other lines are kept. A comma counts as a decimal
// point: 812,5 * 0.3048 gives 247.65.
TEST_F(Units, ScaleStoredValuesRescalesOnlyNumericSnapshotLines) {
    StartForm();
    struct Case {
        double factor;
        QStringList before, after;
    };
    const Case cases[] = {
        {0.3048, {"1000", "abc", "812,5"}, {"304.8", "abc", "247.65"}},
        {3.280839895013123, {"304.8"}, {"1000"}},
        {1.0, {"1000.004", "x"}, {"1000.004", "x"}},
    };
    for (const Case& c : cases) {
        P::FMemoSnapshot(Form()) = TKeptList(c.before);
        Form().ScaleStoredValues(c.factor);
        EXPECT_EQ(P::FMemoSnapshot(Form()).Lines(), c.after);
    }
}

TEST_F(Units, SnapshotKeepsEveryShotThroughAChangeOfUnits) {
    // The kept lines follow the rule of the list's own refill: every value
    // is rescaled, the largest shot in m/s too. Only a value the list cannot
    // hold in the new unit leaves: 2e62 m/s (typed, beyond any shot) is none
    // in ft/s. Lines that are no value (1.7e308 is beyond the list) stay as
    // they are.
    WriteSettings({{"MU", "10"}, {"CNV", "1"}});
    StartForm();
    ASSERT_TRUE(Form().IsCnvMode());
    Feed({300});
    // A mix of lines beyond any shot, an ordinary value, and two huge typed values.
    P::FMemoSnapshot(Form()) = {QStringLiteral("1.7E308"), QStringLiteral("1000"),
                                QStringLiteral("-1.7E308"), QStringLiteral("1E62"),
                                QStringLiteral("2E62")};

    Form().CheckBox1->SetChecked(false);
    // The largest value in m/s, converted the same way the list converts it.
    const QString largestInFeet = FormatDot2(1e62 * 3.280839895013123);
    EXPECT_EQ(P::FMemoSnapshot(Form()).Lines(),
              QStringList({"1.7E308", "3280.84", "-1.7E308", largestInFeet}));
    // Every kept line must still parse to a finite number.
    for (const QString& line : P::FMemoSnapshot(Form()).Lines()) {
        double value = 0;
        EXPECT_TRUE(ParseDotDouble(line, value) && std::isfinite(value)) << line.toStdString();
    }

    // The way back gives 1E62 in its typed form, and the main list is still just the one shot.
    Form().CheckBox1->SetChecked(true);
    EXPECT_EQ(P::FMemoSnapshot(Form()).Lines(),
              QStringList({"1.7E308", "1000", "-1.7E308", "1E62"}));
    EXPECT_EQ(MemoLines(), QStringList({"300"}));
}

// CNV mode: live shots up to the largest a chronograph line can carry, the
// units changed and changed back. The other unit shows every shot, the list,
// chart and statistics count it, and the way back gives the list and the
// velocity cache it started with.
TEST_F(Units, CnvUnitsChangedTwiceGiveTheSameShots) {
    // Strings of 62 nines, 5 followed by 61 zeros, and minus 61 nines, used as received
    // chronograph values.
    const QString nines62(62, QLatin1Char('9'));
    const QString fiveE61 = QStringLiteral("5") + QString(61, QLatin1Char('0'));
    const QString minusNines61 = QStringLiteral("-") + QString(61, QLatin1Char('9'));
    struct Case {
        const char* Name;
        bool Metric;
        QStringList Received;
    };
    const Case cases[] = {
        {"5e61 m/s between two shots", true, {"300", fiveE61, "310"}},
        {"the largest shot in m/s", true, {nines62, "812"}},
        {"the most negative shot in m/s", true, {minusNines61, "812"}},
        {"the largest shot in ft/s", false, {"984.25", nines62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // MU "00" starts with Units unticked, in ft/s.
        WriteSettings({{"MU", c.Metric ? "10" : "00"}, {"CNV", "1"}});
        StartForm();
        ASSERT_TRUE(Form().IsCnvMode());
        ASSERT_EQ(Form().CheckBox1->Checked(), c.Metric);
        FormFixture::Feed(c.Received);
        const QStringList before = MemoLines();
        // The cache is kept in metres whatever unit is shown, so it is the reference for both
        // conversions.
        const std::vector<double> cache = ShownSeries().VelocityCache();
        ASSERT_EQ(before.size(), c.Received.size());

        Form().CheckBox1->SetChecked(!c.Metric);
        const QStringList other = MemoLines();
        ASSERT_EQ(other.size(), before.size());
        for (qsizetype i = 0; i < other.size(); ++i) {
            const double metres = cache[std::size_t(i)];
            // Each converted line is formatted from the metre value in the cache, not from the
            // rounded line.
            EXPECT_EQ(other[i], FormatDot2(c.Metric ? metres / Foot : metres));
            double shown = 0;
            // Every line the conversion writes must be readable again as a shot line.
            EXPECT_TRUE(ShotLineValue(other[i], shown)) << other[i].toStdString();
        }
        // Label8 shows the shot count, which must equal the number of lines.
        EXPECT_EQ(Form().Label8->Caption(), QString::number(before.size()));
        EXPECT_EQ(P::FActiveSeries(Form())->Count(), before.size());
        // A list read back from its lines counts the same shots.
        EXPECT_FALSE(Form().VelocityCacheStale());

        Form().CheckBox1->SetChecked(c.Metric);
        // The way back must leave the metre cache exactly as it was.
        EXPECT_EQ(ShownSeries().VelocityCache(), cache);
        const QStringList back = MemoLines();
        ASSERT_EQ(back.size(), before.size());
        if (c.Metric) {
            EXPECT_EQ(back, before);
        } else {
            // Feet to metres and back may move a value by its last bit
            // (x 0.3048 / 0.3048), which the largest shot's digits show.
            for (qsizetype i = 0; i < back.size(); ++i) {
                double was = 0;
                double is = 0;
                ASSERT_TRUE(ShotLineValue(before[i], was));
                ASSERT_TRUE(ShotLineValue(back[i], is)) << back[i].toStdString();
                EXPECT_DOUBLE_EQ(is, was);
            }
        }
        EXPECT_EQ(Form().Label8->Caption(), QString::number(before.size()));
        EXPECT_EQ(P::FActiveSeries(Form())->Count(), before.size());
        CloseForm();
    }
}

// CNV mode, values typed in ft/s, the units changed once or twice, with the
// list as it stands or locked by SYM, then REFRESH: every path gives the
// values back at full precision, and twice changed gives the typed lines.
TEST_F(Units, CnvUnitsChangedWhileTheListIsLockedGiveTheSameValues) {
    // Two values typed in ft/s that differ only in the last digit, so any rounding through metres
    // would show.
    const QStringList typed = {"2665.17", "2665.18"};
    const double feet[] = {2665.17, 2665.18};
    struct Case {
        bool Locked;
        int Changes;
    };
    // Each case is one lock state and one number of unit switches, odd counts ending in m/s.
    const Case cases[] = {{false, 1}, {false, 2}, {true, 1}, {true, 2}, {true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.Locked ? "locked, " : "as it stands, ") << c.Changes << " changes");
        WriteSettings({{"MU", "0"}, {"MultiplierG", "8"}, {"CNV", "1"}});
        StartForm();
        ASSERT_TRUE(Form().IsCnvMode());
        // Typed by hand: the list's change marks the cache for a rebuild.
        Form().Memo1->Lines()->Assign(typed);
        Form().RefreshCommand();
        ASSERT_EQ(MemoLines(), typed);
        if (c.Locked) {
            // Locks the list, then waits until the command is no longer busy before checking the
            // lock.
            Form().SpeedButton5->Click();
            ASSERT_TRUE(WaitFor([this] { return !P::FCommandBusy(Form()); }));
            ASSERT_TRUE(P::FMemoLocked(Form()));
        }

        // Each pass flips Units. Start-up is imperial, so an odd count ends metric.
        for (int i = 0; i < c.Changes; ++i)
            Form().CheckBox1->SetChecked(!Form().CheckBox1->Checked());
        const bool metric = Form().CheckBox1->Checked();
        ASSERT_EQ(metric, c.Changes % 2 == 1);
        // The refresh must unlock a locked list and rebuild it in the current unit.
        Form().RefreshCommand();

        EXPECT_FALSE(P::FMemoLocked(Form()));
        QStringList shown;
        double sum = 0;
        for (const double v : feet) {
            // Expected metric lines come from the typed feet at full precision times Foot.
            shown << FormatDot2(metric ? v * Foot : v);
            sum += metric ? v * Foot : v;
        }
        EXPECT_EQ(MemoLines(), metric ? shown : typed);
        EXPECT_EQ(ShownSeries().Stats().Count, 2);
        // At full precision, not from the rounded lines of the other unit.
        EXPECT_NEAR(ShownSeries().Stats().Mean, sum / 2, 1e-9);
        ASSERT_EQ(ShownSeries().VelocityCache().size(), 2u);
        // The cache stays in metres at full precision: 2665.18 * 0.3048, about 812.347.
        EXPECT_NEAR(ShownSeries().VelocityCache()[1], 2665.18 * Foot, 1e-9);
        CloseForm();
    }
}
