// settings.cfg: the language and the theme, as lines "Language=vi|en" and
// "Style=dark|light". Where it lives, how it is read and how it is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quorvantilexis {

struct SettingsValues {
    bool vietnamese = true;
    bool dark = true;
};

// A larger file is not read at all.
inline constexpr size_t kMaxSettingsBytes = 64 * 1024;

// The values the text sets, starting from start: UTF-8 with or without a
// byte-order mark; lines end at CR, LF or CR LF; key and value are trimmed
// and compared without regard to case; only "en" selects English and only
// "light" the light theme; other lines are skipped; a later line wins.
SettingsValues ParseSettings(std::string_view bytes, SettingsValues start = {});
// Exactly two lines, each ended by CR LF, in UTF-8 without a mark.
std::string FormatSettings(const SettingsValues& values);

// Where the settings of this run are read and written (the system's bytes).
struct SettingsPlaces {
    std::string read;
    std::string write;
    // Tried when writing to write fails; empty for none.
    std::string fallback;
};

// What the places are decided from.
struct SettingsContext {
    std::string programFolder;
    // The configuration folders ($XDG_CONFIG_HOME, else ~/.config) of the
    // user whose settings are read and of this process's own user.
    std::string readerConfigHome;
    std::string ownConfigHome;
    // Started with administrator rights for another user (pkexec): that
    // user's settings are read, and nothing is written into their folders.
    bool elevated = false;
    unsigned invokingUser = 0;
};

SettingsContext CurrentSettingsContext();
// The settings.cfg of this process's own user, in its configuration folder.
std::string OwnUserSettingsFile(const SettingsContext& context);
// The program folder's settings.cfg when one is there as a regular file
// this user may write (and, elevated, it belongs to the invoking user: then
// it is only read); otherwise the file in the user's configuration folder
// "Quorvantilexis". An elevated run writes its own user's file.
SettingsPlaces ResolveSettingsPlaces(const SettingsContext& context);

// The values read from places.read, or the start values when there is no
// readable file there.
SettingsValues LoadSettingsFrom(const SettingsPlaces& places, SettingsValues start = {});
// Writes the values whole to places.write, making its folder when needed,
// else to places.fallback; false when neither could be written.
bool SaveSettingsTo(const SettingsPlaces& places, const SettingsValues& values);

}  // namespace Quorvantilexis
