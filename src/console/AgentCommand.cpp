// The entry of KestrinQuery: options, storage folder, timing marks, output and
// exit status.
#include "console/AgentCommand.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "console/AgentIndex.h"
#include "console/Preferences.h"
#include "console/ProcessClock.h"

namespace AgentCommand {
namespace {

// Also stands in when --max-rows has a value that signedInteger() rejects, so a mistyped limit
// doesn't stop the run.
constexpr std::int64_t kDefaultMaxRows = 10000;

// The value after the first argument equal to `name`; absent when that first
// occurrence is the last argument.
std::optional<std::string> option(const std::vector<std::string_view>& arguments, std::string_view name) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == name) {
      // The next argument is taken as it is, even one that looks like an option: "--sql --storage
      // x" makes "--storage" the statement.
      if (i + 1 < arguments.size()) return std::string(arguments[i + 1]);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A signed decimal: optional sign, one or more ASCII digits, nothing else.
std::optional<std::int64_t> signedInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // std::from_chars accepts a leading minus but no plus, so "+50" is parsed as "50".
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits are already checked, so what fails here is a number outside 64 bits, such as
  // 9223372036854775808.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write() may take only part of the bytes, so the loop goes on with what is left.
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeMark(std::string_view label) {
  char number[32];
  // Seconds become milliseconds, padded to line up: 0.01234 prints as "  12.34".
  std::snprintf(number, sizeof number, "%7.2f", sinceLaunch() * 1000);
  std::string line = std::string(number) + " ms  " + std::string(label) + "\n";
  writeAll(STDERR_FILENO, line);
}

[[noreturn]] void usage(const std::string& folder) {
  writeAll(STDERR_FILENO, "usage: --sql \"SELECT \xE2\x80\xA6\" [--storage <folder>] [--max-rows <n>] (no index at " +
                              folder + "?)\n");
  // Status 2 means no statement or no index to open; a Failure ends with 1 instead.
  std::_Exit(2);
}

// A preference's path as an absolute directory path without a trailing "/".
std::string folderPath(const std::string& value) {
  std::filesystem::path path(value);
  if (path.is_relative()) {
    std::error_code error;
    auto base = std::filesystem::current_path(error);
    if (!error) path = base / path;
  }
  // Purely textual, without following links: "/a/b/../c/" becomes "/a/c/", and the loop below
  // makes it "/a/c". The size check keeps the root as "/".
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string storageFolder() {
  for (const char* application : {"KestrinQuery", "com.tarvell.kestrin"}) {
    if (auto value = Preferences::value(application, "storageFolder")) return folderPath(*value);
  }
  const char* home = std::getenv("HOME");
  // Without HOME this gives "/Movies/Kestrin".
  return folderPath(std::string(home ? home : "") + "/Movies/Kestrin");
}

std::string folderFor(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv, argv + argc);
  // The argument of value_or() is evaluated first, so the preferences are read even when --storage
  // is given. A given folder skips folderPath() and may stay relative.
  return option(arguments, "--storage").value_or(storageFolder());
}

double sinceLaunch() { return ProcessClock::secondsSinceStart(); }

void sql(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv, argv + argc);
  if (std::getenv("KESTRIN_SQL_TIMES") != nullptr) {
    writeMark("started");
    // Set before the index is opened, because AgentIndex::open() reports its own stages through
    // it.
    AgentIndex::mark() = writeMark;
  }
  std::string folder = folderFor(argc, argv);
  auto statement = option(arguments, "--sql");
  if (!statement) usage(folder);

  std::int64_t maxRows = kDefaultMaxRows;
  if (auto text = option(arguments, "--max-rows")) maxRows = signedInteger(*text).value_or(kDefaultMaxRows);

  // Never torn down: the process ends straight after the answer.
  std::shared_ptr<AgentIndex> index;
  AgentIndex::Printed answer;
  try {
    // One statement and no fork: the version check may run beside it.
    index = AgentIndex::open(folder, true);
    // usage() doesn't return, so the index is non-null from here on.
    if (!index) usage(folder);
    if (auto& mark = AgentIndex::mark()) mark("the index open");
    answer = index->runPrinted(*statement, {}, maxRows);
  } catch (const Failure& failure) {
    writeAll(STDERR_FILENO, failure.description() + "\n");
    std::_Exit(1);
  }
  if (auto& mark = AgentIndex::mark()) mark("answered");
  writeAll(STDOUT_FILENO, answer.text.view());
  if (answer.more) writeAll(STDERR_FILENO, "(more rows not shown: add LIMIT/OFFSET or raise --max-rows)\n");
  // _Exit runs no destructors and flushes no stdio buffers; nothing is lost, since writeAll()
  // hands its bytes straight to write().
  std::_Exit(0);
}

}  // namespace AgentCommand
