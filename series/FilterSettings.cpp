#include "series/FilterSettings.h"

#include "storage/ProgramSettings.h"

TFilterConfig LoadFilterConfig() {
    if (!SettingsFileExists()) return {};
    // A file that cannot be read filters nothing; the filter is an aid, so
    // the program goes on without a message.
    const TIniFile ini(IniPath());
    TFilterConfig config;
    config.Enabled = ReadSettingInteger(ini, Setting::Filter) != 0;
    config.VelocityRule =
        ParseFilterRule(ReadSettingString(ini, Setting::Velocity), TFilterKind::Velocity);
    config.ShotsRule = ParseFilterRule(ReadSettingString(ini, Setting::Shots), TFilterKind::Shots);
    return config;
}
