// Preferences on Linux: text files of `key = value` lines under the user's
// configuration folder, one per application, standing in for the per-
// application preferences of the desktop. Blank lines and lines starting with
// "#" are ignored; the first line that sets a key wins.
#pragma once

#include <optional>
#include <string>

namespace Preferences {

// ${XDG_CONFIG_HOME:-$HOME/.config}/<application>/preferences
std::string fileFor(const std::string& application);

// The value of `key` in that application's preferences, when set and not empty.
std::optional<std::string> value(const std::string& application, const std::string& key);

}  // namespace Preferences
