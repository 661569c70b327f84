#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "platform/core/IniFile.h"
#include "storage/core/SettingsKeys.h"

// The program's settings file: its path, the default file, the start-up
// repair of older layouts and the readers of the key table.
//
// Every section and key is named through the key table in SettingsKeys.h;
// the functions here are the only ones that turn a table entry into a read
// or a write. The functions without a TIniFile or TIniText parameter
// open their own on IniPath() and release it before they return, also when
// a read or write raises. A read sees every earlier write and every change
// made to the file by hand, and answers only from a whole reading of it (see
// TIniFileStore: a file read empty or cut answers from the reading before).
// Any thread may call them; the writes of one file are made one at a time.
// Keys written together go in as one write of the file (UpdateSettings with
// a change that makes them all on a TIniText). A file another program wrote
// a moment ago is not waited for: the values wait in memory and the file's
// store writes them as soon as it is at rest, unless that program changed
// the same key meanwhile. Defaults are written back only where the file
// lacks the key. A refused write raises EIniFileException ("Unable to write
// to <path>"), which passes on to the caller; the reads keep the values it
// could not write. While a TSettingsRefusals lives, the writes here raise
// nothing for a refusal and it keeps the first one.

// Which deliverable writes the file: Tarvex Serial leaves out the keys that
// belong to the Bluetooth LE link ([Settings] CheckBoxBTAuto and [BLE]).
enum class TIniVariant { Tarvex, TarvexSerial };

// The executable's path with its extension (from the last "." of the file
// name part) replaced by ".ini", or ".ini" appended when the name has no ".".
// Touches no file and cannot fail.
QString IniPath();

// True when a file (or a link to one) exists at IniPath().
bool SettingsFileExists();

// The value of a key-table entry with the entry's read default, from a
// text (what a TIniFile's reads answer, or the text a change is making).
QString ReadSettingString(const TIniText& text, const TSettingKey& key);
int ReadSettingInteger(const TIniText& text, const TSettingKey& key);
bool ReadSettingBool(const TIniText& text, const TSettingKey& key);
// True when the entry's section holds its key, whatever its value.
bool SettingExists(const TIniText& text, const TSettingKey& key);
// The same from what the file's reads answer now (TIniFile::Text).
QString ReadSettingString(const TIniFile& ini, const TSettingKey& key);
int ReadSettingInteger(const TIniFile& ini, const TSettingKey& key);
bool ReadSettingBool(const TIniFile& ini, const TSettingKey& key);
bool SettingExists(const TIniFile& ini, const TSettingKey& key);

// Makes the change on IniPath() as one write of the file (TIniFile::Update):
// true when the file holds it on return, false when it waits for the file to
// come to rest (the reads answer as if it were made) or, under a
// TSettingsRefusals, refused.
// With putOff false a file that is not at rest refuses the write (EAGAIN),
// as the last write of a run must.
bool UpdateSettings(const TIniFileChange& change, bool putOff = true);

// Writes a value under the entry's section and key, in TIniFile's text for
// the type (the entry's write kind describes the default file only). Each
// write through a TIniFile is one write of the file; through a TIniText
// it goes with the others of its change.
void WriteSettingString(TIniFile& ini, const TSettingKey& key, const QString& value);
void WriteSettingInteger(TIniFile& ini, const TSettingKey& key, int value);
void WriteSettingBool(TIniFile& ini, const TSettingKey& key, bool value);
void WriteSettingString(TIniText& edit, const TSettingKey& key, const QString& value);
void WriteSettingInteger(TIniText& edit, const TSettingKey& key, int value);
void WriteSettingBool(TIniText& edit, const TSettingKey& key, bool value);
// Removes the entry's key from its section; nothing is written when absent.
void DeleteSetting(TIniFile& ini, const TSettingKey& key);
// Removes every copy of the section; nothing is written when absent.
void DeleteSettingsSection(TIniFile& ini, const char* section);
// Writes the entry's default-file value with its write kind. NotWritten
// entries are not written.
void WriteSettingDefault(TIniFile& ini, const TSettingKey& key);
// WriteSettingDefault made only where the file lacks the key: the way to
// complete a file. Should another program write the key before the default
// reaches the file, its value stays. True when it wrote.
bool WriteSettingDefaultIfMissing(TIniFile& ini, const TSettingKey& key);
// The same inside one change.
void WriteSettingDefault(TIniText& edit, const TSettingKey& key);
bool WriteSettingDefaultIfMissing(TIniText& edit, const TSettingKey& key);

// Writes the whole default file in one write, key by key in DefaultFileKeys
// order, when no file exists at IniPath() (a link counts by its target);
// does nothing when one exists.
void CreateDefaultIni(TIniVariant variant);

// The settings file brought up to date at start, as one change: the whole
// default file when there was none; then, in a file that was there, CNV 0
// and an empty OpenCom where absent, and (Tarvex Serial) the Bluetooth LE
// keys removed; the missing keys of [FILTER]; the repair of the output
// sections (RepairOutputSections); a blank Label2DisplayFormat completed.
// A file that holds all of it is not written.
void CompleteSettingsAtStart(TIniText& edit, TIniVariant variant);

// Tarvex Serial's side: [Settings] CheckBoxBTAuto and the section [BLE]
// removed from a file that was there.
void RemoveBleSettings(TIniText& edit);

// Completes the sections TXTCSV, IMG and AUTOSAVE of an existing file and
// migrates the automatic-save count of older versions:
// - TXTCSV and IMG without Folder (or with Folder "__MISSING__") get all three
//   defaults; otherwise a FileName that is blank gets its default and INDEX
//   "001" when the key is absent. A present Folder, also an empty one, stays.
// - A missing [AUTOSAVE] AUT takes the integer of the first of [AUTOSHOT],
//   [TXTCSV] and [Settings] that holds AUT (0 when its text is no integer, 0
//   when none holds it), unclamped; the older keys stay.
// - A missing [AUTOSAVE] Folder becomes "./AUTOSAVE"; a blank FileName becomes
//   "Chrono_$", with INDEX "001" when absent.
// Keys it does not name are left as they are. Returns, with [AUTOSAVE] AUT
// above 0, the automatic-save folder resolved (AutoSaveFolderToMake). One
// write of the file.
QString RepairOutputSections();
// The same inside one write.
void RepairOutputSections(TIniText& edit);
// With [AUTOSAVE] AUT above 0, the automatic-save folder resolved, for the
// caller to create with its parents where a folder that stalls holds nobody
// (the form's start-up sweep); a folder that cannot be created is not
// reported (the automatic save reports it when it writes). Else the empty
// text.
QString AutoSaveFolderToMake();

// A write that the settings file refused, as a TSettingsRefusals kept it.
struct TSettingsRefusal {
    QString Message;  // "Unable to write to <full path> (<cause>)"
    int Error = 0;    // the errno of the refusal
};

// Writes that must not stop what goes on around them (the start-up's
// completions of the file, the choices saved on closing): while an object
// of this class lives, a write of the functions in this header that the
// settings file refuses (EIniFileException) raises nothing. The first
// refusal is kept and every later write is still tried, so the program
// goes on with the values it holds. An object made while another lives
// takes the refusals until it ends. It takes only the refusals of the thread
// it was made on.
class TSettingsRefusals {
public:
    TSettingsRefusals();
    ~TSettingsRefusals();
    TSettingsRefusals(const TSettingsRefusals&) = delete;
    TSettingsRefusals& operator=(const TSettingsRefusals&) = delete;

    // The first refused write, if there was one.
    const std::optional<TSettingsRefusal>& First() const { return FFirst; }

private:
    friend void KeepSettingsRefusal(const EIniFileException& refusal);

    TSettingsRefusals* FOuter;
    std::optional<TSettingsRefusal> FFirst;
};

// The folders where writers killed mid-write may have left temporary files
// (see SweepTemporaryFiles), each once: the settings file's folder first,
// then the output folders of TXTCSV, IMG and AUTOSAVE as the file names
// them (a blank Folder standing for the section's default). Creates
// nothing, reads only the settings file and never throws.
QStringList LeftoverFolders();

// [Settings] TXT read as an integer (default 0) is not 0: true TXT, false CSV.
bool ReadTxtFormat();

// [Settings] Style: 1 when there is no settings file; otherwise the integer
// (default 1), and 0 for a value outside 0..4.
int ReadStyleIndex();

struct TChartSettings {
    int ChartType = 0;        // 0..2, else 0
    int ChartColor = 1;       // 0..2, else 1
    int ChartLineWidth = 1;   // below 1 gives 1, above 6 gives 6
    int ChartMarkerSize = 5;  // below 1 gives 5, above 12 gives 12
    int ChartBarWidth = 35;   // below 1 gives 35, above 95 gives 95
};
// The five chart keys of [Settings] with their defaults and clamps.
TChartSettings ReadChartSettings();

// [Settings] CNV is not 0; false when there is no settings file. Reads the
// file at every call (TSettingsSnapshot keeps it for the live shot path).
bool ReadCnvMode();

// The automatic-save count: AUT of the first of AUTOSAVE, AUTOSHOT and TXTCSV
// that holds the key (also empty), else [Settings] AUT; an integer with the
// default 0, clamped to 0..100000. Never raises: any failure gives 0.
int ReadAutoSaveCount();

// [Settings] MU: the Units box (metric) is ticked when (MU / 10) mod 10 is 1,
// the Mix box when MU mod 10 is 1 (division and remainder toward zero).
struct TUnitsSetting {
    bool Metric = true;
    bool Mix = false;
};
TUnitsSetting DecodeUnits(int mu);
// 10 when metric, plus 1 with Mix.
int EncodeUnits(bool metric, bool mix);
// Writes [Settings] MU as EncodeUnits gives it.
void SaveUnitsSetting(bool metric, bool mix);

// The choices kept on closing, as the window holds them.
struct TClosingChoices {
    int Style = 1;        // 0..4; anything else is kept as 0
    QString Multiplier;   // the weight box's text
    QString MultiplierG;  // the weight in grams (WeightGramsText)
    QString ComPort;      // the port box's text
    bool CheckBoxScroll = true;
    bool CheckBoxAuto = false;
    bool CheckBoxAuto50 = false;
    bool CheckBoxBtAuto = false;  // Tarvex only
    bool Metric = true;
    bool Mix = false;
};
// Writes them, in the order Style, Multiplier, MultiplierG, ComPort,
// CheckBoxScroll, CheckBoxAuto, CheckBoxAuto50, CheckBoxBTAuto (Tarvex
// only), MU, as one change (UpdateSettings): true when the file holds them,
// and every value that waited before, on return; false when they wait for
// the file to come to rest (WriteWaitingSettings) or were refused.
bool SaveClosingChoices(const TClosingChoices& choices, TIniVariant variant);

// Writes the values that wait for the settings file to come to rest, when
// it is at rest now: true when none wait on return. A refusal raises as
// UpdateSettings does.
bool WriteWaitingSettings();
