/*
 * Reads and writes the program's settings file through key-table entries, completes and repairs it
 * at start-up, and turns stored integers into clamped display settings. Writes made through a
 * TIniFile go through UpdateThrough, and whole changes go through UpdateSettings; both run inside
 * Guarded. Guarded consults the thread-local ActiveRefusals stack, which TSettingsRefusals objects
 * push on construction and pop on destruction. While that stack is empty, a refused write raises
 * to the caller. Otherwise KeepSettingsRefusal records it in the innermost object and the call
 * returns its default result.
 */
#include "storage/core/Settings.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Trim.h"
#include "storage/core/OutputNaming.h"
#include "storage/core/SettingsSnapshot.h"

// Declared ahead so that Guarded, in the unnamed namespace below, can call it; as a friend of
// TSettingsRefusals it fills in that object's first refusal.
void KeepSettingsRefusal(const EIniFileException& refusal);

namespace {

// Probe default that tells an absent Folder from any value a user would set.
const QString MissingFolder = QStringLiteral("__MISSING__");

// Compares the texts, not the pointers, so a section name from another table still matches; a must
// not be null.
bool SameName(const char* a, const char* b) {
    return std::string_view(a) == b;
}

// The refusals of the innermost TSettingsRefusals of this thread, or none.
thread_local TSettingsRefusals* ActiveRefusals = nullptr;

// A write of this header: raises a refusal, or hands it to the refusals
// that take it.
template <class Write>
void Guarded(Write write) {
    // With no TSettingsRefusals on this thread, any exception from the write reaches the caller
    // unchanged.
    if (!ActiveRefusals) {
        write();
        return;
    }
    // Only EIniFileException is absorbed; anything else still propagates. After a caught refusal,
    // the caller's result variable keeps its initial value.
    try {
        write();
    } catch (const EIniFileException& refusal) {
        KeepSettingsRefusal(refusal);
    }
}

// An out-of-range value gives the fallback, not the nearest bound: (7, 0, 4, 0) gives 0, while (3,
// 0, 4, 0) gives 3.
int ClampOrDefault(int value, int low, int high, int fallback) {
    return value < low || value > high ? fallback : value;
}

// TXTCSV and IMG are completed as a whole when Folder is absent.
void RepairNamedSection(TIniText& edit, const char* section) {
    const TOutputDefaults defaults = OutputSectionDefaults(section);
    // An absent Folder reads back as the probe, as does a stored "__MISSING__"; either case writes
    // all three defaults.
    if (edit.ReadString(section, KeyFolder, MissingFolder) == MissingFolder) {
        edit.WriteString(section, KeyFolder, defaults.Folder);
        edit.WriteString(section, KeyFileName, defaults.FileName);
        edit.WriteString(section, KeyIndex, defaults.Index);
        return;
    }
    // With Folder present, even as an empty value, only a blank FileName is replaced, and INDEX is
    // added only when absent.
    if (TrimText(edit.ReadString(section, KeyFileName, QString())).isEmpty()) {
        edit.WriteString(section, KeyFileName, defaults.FileName);
        if (!edit.ValueExists(section, KeyIndex))
            edit.WriteString(section, KeyIndex, defaults.Index);
    }
}

// The text an entry's default-file value is written as, in the text of its
// write kind.
std::optional<QString> DefaultText(const TSettingKey& key) {
    // FileValue is parsed by kind: a non-numeric text gives 0 for Integer and false for Bool, and
    // "2" gives true.
    const QString value = QString::fromLatin1(key.FileValue);
    switch (key.Kind) {
        case TWriteKind::String:
            return value;
        case TWriteKind::Integer:
            return IniText(value.toInt());
        case TWriteKind::Bool:
            return IniText(value.toInt() != 0);
        case TWriteKind::Float:
            return IniText(value.toDouble());
        case TWriteKind::NotWritten:
            break;
    }
    // Reached for NotWritten entries, which callers then skip.
    return std::nullopt;
}

}  // namespace

QString IniPath() {
    const QString exe = ExecutablePath();
    // lastIndexOf gives -1 when there is no separator, so nameStart is 0 for a bare name.
    const qsizetype nameStart = std::max(exe.lastIndexOf(u'/'), exe.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = exe.lastIndexOf(u'.');
    // Only a dot inside the file name counts: "C:/app.d/run" gives "C:/app.d/run.ini", while
    // "C:/x/run.exe" gives "C:/x/run.ini".
    if (dot >= nameStart) return exe.left(dot) + QStringLiteral(".ini");
    return exe + QStringLiteral(".ini");
}

bool SettingsFileExists() {
    return FileExists(IniPath());
}

QString ReadSettingString(const TIniText& text, const TSettingKey& key) {
    return text.ReadString(key.Section, key.Key, key.ReadDefault);
}

int ReadSettingInteger(const TIniText& text, const TSettingKey& key) {
    // A ReadDefault that is not an integer gives the default 0.
    return text.ReadInteger(key.Section, key.Key, QString::fromLatin1(key.ReadDefault).toInt());
}

bool ReadSettingBool(const TIniText& text, const TSettingKey& key) {
    return text.ReadBool(key.Section, key.Key, QString::fromLatin1(key.ReadDefault).toInt() != 0);
}

bool SettingExists(const TIniText& text, const TSettingKey& key) {
    return text.ValueExists(key.Section, key.Key);
}

// These overloads read through ini.Text(), so they answer from the same text that the TIniText
// overloads see.
QString ReadSettingString(const TIniFile& ini, const TSettingKey& key) {
    return ReadSettingString(*ini.Text(), key);
}

int ReadSettingInteger(const TIniFile& ini, const TSettingKey& key) {
    return ReadSettingInteger(*ini.Text(), key);
}

bool ReadSettingBool(const TIniFile& ini, const TSettingKey& key) {
    return ReadSettingBool(*ini.Text(), key);
}

bool SettingExists(const TIniFile& ini, const TSettingKey& key) {
    return SettingExists(*ini.Text(), key);
}

bool UpdateSettings(const TIniFileChange& change, bool putOff) {
    // A fresh TIniFile on IniPath() for each call, released on return or on a raise.
    TIniFile ini(IniPath());
    bool now = false;
    // now stays false when Guarded absorbs a refusal.
    Guarded([&] { now = ini.Update(change, putOff); });
    return now;
}

void WriteSettingString(TIniText& edit, const TSettingKey& key, const QString& value) {
    edit.WriteString(key.Section, key.Key, value);
}

void WriteSettingInteger(TIniText& edit, const TSettingKey& key, int value) {
    edit.WriteInteger(key.Section, key.Key, value);
}

void WriteSettingBool(TIniText& edit, const TSettingKey& key, bool value) {
    edit.WriteBool(key.Section, key.Key, value);
}

namespace {

// One change through the file's own object, as UpdateSettings makes it.
bool UpdateThrough(TIniFile& ini, const TIniFileChange& change) {
    bool now = false;
    Guarded([&] { now = ini.Update(change); });
    return now;
}

}  // namespace

void WriteSettingString(TIniFile& ini, const TSettingKey& key, const QString& value) {
    UpdateThrough(ini, [&](TIniText& text) { WriteSettingString(text, key, value); });
}

void WriteSettingInteger(TIniFile& ini, const TSettingKey& key, int value) {
    UpdateThrough(ini, [&](TIniText& text) { WriteSettingInteger(text, key, value); });
}

void WriteSettingBool(TIniFile& ini, const TSettingKey& key, bool value) {
    UpdateThrough(ini, [&](TIniText& text) { WriteSettingBool(text, key, value); });
}

void DeleteSetting(TIniFile& ini, const TSettingKey& key) {
    UpdateThrough(ini, [&](TIniText& text) { text.DeleteKey(key.Section, key.Key); });
}

void DeleteSettingsSection(TIniFile& ini, const char* section) {
    UpdateThrough(ini, [&](TIniText& text) { text.EraseSection(section); });
}

void WriteSettingDefault(TIniFile& ini, const TSettingKey& key) {
    UpdateThrough(ini, [&](TIniText& text) { WriteSettingDefault(text, key); });
}

bool WriteSettingDefaultIfMissing(TIniFile& ini, const TSettingKey& key) {
    bool wrote = false;
    // wrote is set only if the change runs on a text.
    UpdateThrough(ini, [&](TIniText& text) { wrote = WriteSettingDefaultIfMissing(text, key); });
    return wrote;
}

void WriteSettingDefault(TIniText& edit, const TSettingKey& key) {
    if (const std::optional<QString> text = DefaultText(key))
        edit.WriteString(key.Section, key.Key, *text);
}

bool WriteSettingDefaultIfMissing(TIniText& edit, const TSettingKey& key) {
    // A present key blocks the default even when its value is empty.
    if (edit.ValueExists(key.Section, key.Key)) return false;
    const std::optional<QString> text = DefaultText(key);
    if (text) edit.WriteString(key.Section, key.Key, *text);
    // A missing NotWritten entry still gives false, since nothing was written.
    return bool(text);
}

namespace {

void WriteDefaultFile(TIniText& edit, TIniVariant variant) {
    for (const TSettingKey& key : DefaultFileKeys) {
        // Keys marked TarvexOnly are left out of the Serial variant's file.
        if (key.TarvexOnly && variant == TIniVariant::TarvexSerial) continue;
        WriteSettingDefault(edit, key);
    }
}

}  // namespace

void CreateDefaultIni(TIniVariant variant) {
    // A cheap early return; the Exists check inside the change still guards against a file that
    // appears in between.
    if (SettingsFileExists()) return;
    UpdateSettings([variant](TIniText& edit) {
        // A file that came meanwhile is not written over.
        if (!edit.Exists()) WriteDefaultFile(edit, variant);
    });
}

void RemoveBleSettings(TIniText& edit) {
    // A text with no file behind it has nothing to remove.
    if (!edit.Exists()) return;
    edit.DeleteKey(Setting::CheckBoxBtAuto.Section, Setting::CheckBoxBtAuto.Key);
    edit.EraseSection(SectionBle);
}

void CompleteSettingsAtStart(TIniText& edit, TIniVariant variant) {
    // The steps after this branch run for both new and existing files; on a new file they write
    // nothing the default file already holds.
    if (!edit.Exists()) {
        WriteDefaultFile(edit, variant);
    } else {
        // The keys older files lack; a key that is present keeps its value,
        // also an empty or odd one.
        for (const TSettingKey& key : {Setting::Cnv, Setting::OpenCom})
            WriteSettingDefaultIfMissing(edit, key);
        if (variant == TIniVariant::TarvexSerial) RemoveBleSettings(edit);
    }
    for (const TSettingKey& key : {Setting::Filter, Setting::Shots, Setting::Velocity})
        WriteSettingDefaultIfMissing(edit, key);
    RepairOutputSections(edit);
    // Only a blank picture is completed; one that is refused stays in the
    // file for the user to mend.
    if (TrimText(ReadSettingString(edit, Setting::Label2DisplayFormat)).isEmpty())
        WriteSettingDefault(edit, Setting::Label2DisplayFormat);
}

void RepairOutputSections(TIniText& edit) {
    RepairNamedSection(edit, SectionTxtCsv);
    RepairNamedSection(edit, SectionImg);

    // AUT is migrated only when AUTOSAVE lacks it. The first source holding the key wins, in
    // AutoSaveCountSources order. For example, with no AUTOSHOT AUT and a TXTCSV AUT of "25",
    // AUTOSAVE gets "25"; with no source at all it gets "0".
    if (!edit.ValueExists(SectionAutoSave, KeyAut)) {
        int count = 0;
        for (const TSettingKey& source : AutoSaveCountSources) {
            // AUTOSAVE's own entry is skipped, since its absence was just established.
            if (SameName(source.Section, SectionAutoSave)) continue;
            if (edit.ValueExists(source.Section, source.Key)) {
                count = edit.ReadInteger(source.Section, source.Key, 0);
                break;
            }
        }
        edit.WriteString(SectionAutoSave, KeyAut, QString::number(count));
    }
    WriteSettingDefaultIfMissing(edit, Setting::AutoSaveFolder);
    if (TrimText(edit.ReadString(SectionAutoSave, KeyFileName, QString())).isEmpty()) {
        // FileValue is written as stored text, bypassing DefaultText.
        edit.WriteString(SectionAutoSave, KeyFileName, Setting::AutoSaveFileName.FileValue);
        WriteSettingDefaultIfMissing(edit, Setting::AutoSaveIndex);
    }
}

QString RepairOutputSections() {
    // The read that follows uses a new TIniFile, which answers with the repaired values.
    UpdateSettings([](TIniText& edit) { RepairOutputSections(edit); });
    return AutoSaveFolderToMake();
}

QString AutoSaveFolderToMake() {
    const TIniFile ini(IniPath());
    // A count of 0 or below, or a missing count, means there is no folder to make.
    if (ini.ReadInteger(SectionAutoSave, KeyAut, 0) <= 0) return QString();
    return ResolveFolder(
        ini.ReadString(SectionAutoSave, KeyFolder, Setting::AutoSaveFolder.FileValue));
}

bool ReadTxtFormat() {
    const TIniFile ini(IniPath());
    return ReadSettingInteger(ini, Setting::Txt) != 0;
}

int ReadStyleIndex() {
    // With no file, the answer is 1 without opening one.
    if (!SettingsFileExists()) return 1;
    const TIniFile ini(IniPath());
    return ClampOrDefault(ReadSettingInteger(ini, Setting::Style), 0, StyleIndexMax, 0);
}

TChartSettings ReadChartSettings() {
    const TIniFile ini(IniPath());
    TChartSettings chart;
    chart.ChartType =
        ClampOrDefault(ReadSettingInteger(ini, Setting::ChartType), 0, ChartTypeMax, 0);
    // The line width is clamped to its range. The marker size and bar width instead replace values
    // below 1 with a default, and cap values only from above: a marker size of 0 gives 5, and 20
    // gives ChartMarkerSizeMax.
    chart.ChartLineWidth =
        std::clamp(ReadSettingInteger(ini, Setting::ChartLineWidth), 1, ChartLineWidthMax);
    const int markerSize = ReadSettingInteger(ini, Setting::ChartMarkerSize);
    chart.ChartMarkerSize = markerSize < 1 ? 5 : std::min(markerSize, ChartMarkerSizeMax);
    const int barWidth = ReadSettingInteger(ini, Setting::ChartBarWidth);
    chart.ChartBarWidth =
        barWidth < 1 ? ChartBarWidthDefault : std::min(barWidth, ChartBarWidthMax);
    // An out-of-range colour falls back to 1, not 0.
    chart.ChartColor =
        ClampOrDefault(ReadSettingInteger(ini, Setting::ChartColor), 0, ChartColorMax, 1);
    return chart;
}

namespace {

TShotSettings ReadShotSettings() {
    // Refreshed at every call, so each read sees the file as it is now.
    TIniFileSnapshot file(IniPath());
    file.Refresh();
    return ShotSettingsOf(file);
}

}  // namespace

bool ReadCnvMode() {
    return ReadShotSettings().CnvMode;
}

int ReadAutoSaveCount() {
    return ReadShotSettings().AutoSaveCount;
}

TSettingsRefusals::TSettingsRefusals() : FOuter(ActiveRefusals) {
    // Objects stack per thread and must end in reverse order of creation, because the destructor
    // restores FOuter, whatever is innermost at that moment.
    ActiveRefusals = this;
}

TSettingsRefusals::~TSettingsRefusals() {
    ActiveRefusals = FOuter;
}

void KeepSettingsRefusal(const EIniFileException& refusal) {
    // Called only from Guarded's catch, which runs only when ActiveRefusals is set. Later refusals
    // leave the first in place.
    if (!ActiveRefusals->FFirst)
        ActiveRefusals->FFirst = TSettingsRefusal{refusal.Message(), refusal.Error()};
}

QStringList LeftoverFolders() {
    // The settings file's folder comes first, and removeDuplicates keeps the first copy of each
    // entry.
    QStringList folders{QFileInfo(IniPath()).absolutePath()};
    const TIniFile ini(IniPath());
    for (const char* section : {SectionTxtCsv, SectionImg, SectionAutoSave}) {
        QString folder = ini.ReadString(section, KeyFolder, QString());
        // A blank Folder gets the section's default at the first file.
        if (TrimText(folder).isEmpty()) folder = OutputSectionDefaults(section).Folder;
        // cleanPath merges spellings that differ only in separators or "." parts before duplicates
        // are removed.
        folders.append(QDir::cleanPath(ResolveFolder(folder)));
    }
    folders.removeDuplicates();
    return folders;
}

TUnitsSetting DecodeUnits(int mu) {
    TUnitsSetting units;
    // The tens digit gives Metric and the units digit gives Mix: 11 ticks both, 21 ticks only Mix,
    // and -11 ticks neither, because C++ remainders keep the sign.
    units.Metric = (mu / 10) % 10 == 1;
    units.Mix = mu % 10 == 1;
    return units;
}

int EncodeUnits(bool metric, bool mix) {
    // The inverse of DecodeUnits for digits 0 and 1: (true, false) gives 10.
    return (metric ? 10 : 0) + (mix ? 1 : 0);
}

void SaveUnitsSetting(bool metric, bool mix) {
    TIniFile ini(IniPath());
    WriteSettingInteger(ini, Setting::Mu, EncodeUnits(metric, mix));
}

bool WriteWaitingSettings() {
    bool none = false;
    // none stays false when a refusal is absorbed.
    Guarded([&] { none = TIniFileStore::For(IniPath())->WriteWaiting(); });
    return none;
}

bool SaveClosingChoices(const TClosingChoices& choices, TIniVariant variant) {
    // choices and variant are captured by value, so the change does not refer to the caller's
    // object.
    return UpdateSettings([choices, variant](TIniText& edit) {
        // An out-of-range Style is written as 0, as ReadStyleIndex would read it.
        const int style = choices.Style < 0 || choices.Style > StyleIndexMax ? 0 : choices.Style;
        WriteSettingInteger(edit, Setting::Style, style);
        WriteSettingString(edit, Setting::Multiplier, choices.Multiplier);
        WriteSettingString(edit, Setting::MultiplierG, choices.MultiplierG);
        WriteSettingString(edit, Setting::ComPort, choices.ComPort);
        WriteSettingBool(edit, Setting::CheckBoxScroll, choices.CheckBoxScroll);
        WriteSettingBool(edit, Setting::CheckBoxAuto, choices.CheckBoxAuto);
        WriteSettingBool(edit, Setting::CheckBoxAuto50, choices.CheckBoxAuto50);
        // The Serial variant never writes CheckBoxBTAuto, matching its removal in
        // RemoveBleSettings.
        if (variant == TIniVariant::Tarvex)
            WriteSettingBool(edit, Setting::CheckBoxBtAuto, choices.CheckBoxBtAuto);
        WriteSettingInteger(edit, Setting::Mu, EncodeUnits(choices.Metric, choices.Mix));
    });
}
