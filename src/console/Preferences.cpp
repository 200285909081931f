/*
 * Reads the application's file afresh on every lookup and stops at the first line that sets the
 * key, so nothing is cached between calls.
 */
#include "console/Preferences.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view text) {
  // The "\r" lets files with CRLF line ends parse, since getline removes only the line feed.
  const char* blanks = " \t\r";
  auto begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

namespace Preferences {

std::string fileFor(const std::string& application) {
  std::string config = environment("XDG_CONFIG_HOME");
  if (config.empty()) config = environment("HOME") + "/.config";
  return config + "/" + application + "/preferences";
}

std::optional<std::string> value(const std::string& application, const std::string& key) {
  std::ifstream file(fileFor(application));
  std::string line;
  while (std::getline(file, line)) {
    std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    auto equals = text.find('=');
    // Splits at the first "=", so "a = b=c" gives "b=c" for "a".
    if (equals == std::string_view::npos || trimmed(text.substr(0, equals)) != key) continue;
    std::string_view found = trimmed(text.substr(equals + 1));
    // An empty first setting ends the search; later lines for the key aren't consulted.
    if (found.empty()) return std::nullopt;
    return std::string(found);
  }
  return std::nullopt;
}

}  // namespace Preferences
