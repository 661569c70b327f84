#include "storage/core/SettingsSnapshot.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "storage/core/OutputNaming.h"
#include "storage/core/SettingsKeys.h"

TShotSettings ShotSettingsOf(const TIniFileSnapshot& file) {
    TShotSettings values;
    values.CnvMode = file.Exists() &&
                     file.ReadInteger(Setting::Cnv.Section, Setting::Cnv.Key,
                                      QString::fromLatin1(Setting::Cnv.ReadDefault).toInt()) != 0;
    for (const TSettingKey& source : AutoSaveCountSources) {
        // [Settings] AUT, the last source, is read also when absent.
        if (std::string_view(source.Section) == SectionSettings ||
            file.ValueExists(source.Section, source.Key)) {
            values.AutoSaveCount =
                std::clamp(file.ReadInteger(source.Section, source.Key, 0), 0, AutoSaveCountMax);
            break;
        }
    }
    values.AutoSaveIndexed =
        PatternUsesIndex(file.ReadString(SectionAutoSave, KeyFileName, QString()),
                         file.ReadString(SectionAutoSave, KeyIndex, QString()));
    return values;
}

TSettingsSnapshot::TSettingsSnapshot(const QString& iniPath) : FFile(iniPath) {}

const TShotSettings& TSettingsSnapshot::Current() {
    if (FHolds == 0) Check();
    return FValues;
}

namespace {

bool HoldsAutoSaveCount(const TIniFileSnapshot& file) {
    return std::any_of(
        std::begin(AutoSaveCountSources), std::end(AutoSaveCountSources),
        [&](const TSettingKey& source) { return file.ValueExists(source.Section, source.Key); });
}

}  // namespace

void TSettingsSnapshot::Check() {
    if (!FFile.Refresh()) return;
    // An editor that saves the file in place leaves it empty or half written
    // for a moment: a read of a file changed just now that finds no AUT at
    // all while saving was on keeps the values before, until the file has
    // settled (each shot meanwhile reads it again). A shot is never left
    // unsaved for a moment's truncation.
    if (!FFile.Settled() && FValues.AutoSaveCount > 0 && !HoldsAutoSaveCount(FFile)) return;
    FValues = ShotSettingsOf(FFile);
}

TSettingsSnapshot::THold::THold(TSettingsSnapshot& snapshot) : FSnapshot(snapshot) {
    if (FSnapshot.FHolds == 0) FSnapshot.Check();
    ++FSnapshot.FHolds;
}

TSettingsSnapshot::THold::~THold() {
    --FSnapshot.FHolds;
}
