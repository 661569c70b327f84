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
// or a write. The functions without a TIniFile or TIniFileEdit parameter
// open their own on IniPath() and release it before they return, also when
// a read or write raises. A read sees every earlier write and every change
// made to the file by hand, and answers only from a whole reading of it (see
// TIniFile's contract: a file read empty or cut answers from the reading
// before). Any thread may call them; the writes of one file are made one at
// a time. Keys written together go in as one write of the file
// (UpdateSettings with a change that makes them all on a TIniFileEdit); a
// file another program wrote a moment ago is not waited for: the change is
// put off to the next write (TIniFile::Update). Defaults are written back
// only where the file, read whole, lacks the key. A refused write raises
// EIniFileException ("Unable to write to <path>"), which passes on to the
// caller; the values written before it stay in the file. While a
// TSettingsRefusals lives, the writes here raise nothing for a refusal and
// it keeps the first one.

// Which deliverable writes the file: Tarvex Serial leaves out the keys that
// belong to the Bluetooth LE link ([Settings] CheckBoxBTAuto and [BLE]).
enum class TIniVariant { Tarvex, TarvexSerial };

// The executable's path with its extension (from the last "." of the file
// name part) replaced by ".ini", or ".ini" appended when the name has no ".".
// Touches no file and cannot fail.
QString IniPath();

// True when a file (or a link to one) exists at IniPath().
bool SettingsFileExists();

// The value of a key-table entry with the entry's read default.
QString ReadSettingString(const TIniFile& ini, const TSettingKey& key);
int ReadSettingInteger(const TIniFile& ini, const TSettingKey& key);
bool ReadSettingBool(const TIniFile& ini, const TSettingKey& key);
// True when the entry's section holds its key, whatever its value.
bool SettingExists(const TIniFile& ini, const TSettingKey& key);

// The same inside one write of the file.
QString ReadSettingString(const TIniFileEdit& edit, const TSettingKey& key);
int ReadSettingInteger(const TIniFileEdit& edit, const TSettingKey& key);
bool SettingExists(const TIniFileEdit& edit, const TSettingKey& key);

// Makes the change on IniPath() as one write of the file (TIniFile::Update):
// true when the file holds it on return, false when it was put off (the
// reads answer as if it were made) or, under a TSettingsRefusals, refused.
// With putOff false a file that is not at rest refuses the write (EAGAIN),
// as the last write of a run must.
bool UpdateSettings(const TIniFileChange& change, bool putOff = true);

// Writes a value under the entry's section and key, in TIniFile's text for
// the type (the entry's write kind describes the default file only). Each
// write through a TIniFile is one write of the file; through a TIniFileEdit
// it goes with the others of its change.
void WriteSettingString(TIniFile& ini, const TSettingKey& key, const QString& value);
void WriteSettingInteger(TIniFile& ini, const TSettingKey& key, int value);
void WriteSettingBool(TIniFile& ini, const TSettingKey& key, bool value);
void WriteSettingString(TIniFileEdit& edit, const TSettingKey& key, const QString& value);
void WriteSettingInteger(TIniFileEdit& edit, const TSettingKey& key, int value);
void WriteSettingBool(TIniFileEdit& edit, const TSettingKey& key, bool value);
// Removes the entry's key from its section; nothing is written when absent.
void DeleteSetting(TIniFile& ini, const TSettingKey& key);
// Removes every copy of the section; nothing is written when absent.
void DeleteSettingsSection(TIniFile& ini, const char* section);
// Writes the entry's default-file value with its write kind. NotWritten
// entries are not written.
void WriteSettingDefault(TIniFile& ini, const TSettingKey& key);
// WriteSettingDefault made only where the settings file, read whole by the
// write itself, lacks the key (TIniFile::WriteStringIf): the way to complete
// a file, as a read may answer from a moment before. True when it wrote.
bool WriteSettingDefaultIfMissing(TIniFile& ini, const TSettingKey& key);
// The same inside one write: the edit holds the whole file.
void WriteSettingDefault(TIniFileEdit& edit, const TSettingKey& key);
bool WriteSettingDefaultIfMissing(TIniFileEdit& edit, const TSettingKey& key);
// Conditions for TIniFile::WriteStringIf, on the key as the whole file has
// it: absent; absent or blank.
bool KeyAbsent(const std::optional<QString>& value);
bool KeyBlank(const std::optional<QString>& value);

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
void CompleteSettingsAtStart(TIniFileEdit& edit, TIniVariant variant);

// Tarvex Serial's side: [Settings] CheckBoxBTAuto and the section [BLE]
// removed from a file that was there.
void RemoveBleSettings(TIniFileEdit& edit);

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
void RepairOutputSections(TIniFileEdit& edit);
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
// only), MU, with every change put off before, as one write of the file
// and without putting it off: a file not at rest refuses (EAGAIN), as does
// any other refusal (under a TSettingsRefusals kept, not raised).
void SaveClosingChoices(const TClosingChoices& choices, TIniVariant variant);
