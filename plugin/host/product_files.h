// The file names of what Zerbant installs beside the host: the plug-in, the
// console, the settings program and the settings file. Extraction never
// replaces one of them.
#pragma once

inline constexpr char kPluginFileName[] = "zerbanttc.wcx";
inline constexpr char kConsoleFileName[] = "zerbant";
inline constexpr char kSettingsProgramFileName[] = "zerbant-settings";
inline constexpr char kSettingsFileName[] = "zerbant.ini";

inline constexpr const char* kProductFileNames[] = {kPluginFileName, kConsoleFileName, kSettingsProgramFileName,
                                                    kSettingsFileName};
