#include "mic/PrivateAudioServer.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mictest {

namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

std::string makePrivateFolder() {
  std::string pattern = (fs::temp_directory_path() / "kestrin-mic-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;  // mkdtemp makes it 0700
}

std::string startupScript(const std::string& folder) {
  return ".fail\n"
         "load-module module-native-protocol-unix auth-anonymous=1 socket=" + folder + "/native\n"
         "load-module module-null-sink sink_name=room\n"
         "load-module module-null-sink sink_name=speakers\n"
         "load-module module-remap-source source_name=mic master=room.monitor\n"
         "set-default-sink speakers\n"
         "set-default-source mic\n";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

}  // namespace

bool PrivateAudioServer::installed() {
  const char* path = getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/pulseaudio").c_str(), X_OK) == 0) return true;
  }
  return false;
}

PrivateAudioServer::PrivateAudioServer() : folder_(makePrivateFolder()) {
  std::map<std::string, std::string> environment = {
      {"XDG_RUNTIME_DIR", folder_}, {"HOME", folder_}, {"PULSE_SERVER", "unix:" + folder_ + "/native"}};
  for (const auto& [name, value] : environment) {
    const char* old = getenv(name.c_str());
    savedEnvironment_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }
  // Settings that would send our streams or clients elsewhere.
  for (const char* name : {"PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE", "PULSE_CLIENTCONFIG"}) {
    const char* old = getenv(name);
    if (old != nullptr) savedEnvironment_[name] = std::string(old);
    unsetenv(name);
  }
  std::ofstream(folder_ + "/startup.pa") << startupScript(folder_);
  try {
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-F",
                                 folder_ + "/startup.pa"},
        ChildProcess::Options{{}, folder_ + "/daemon.log"});
    awaitAnswer();
    baseline_ = modules();
  } catch (...) {
    stop();
    throw;
  }
}

PrivateAudioServer::~PrivateAudioServer() { stop(); }

void PrivateAudioServer::awaitAnswer() {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
  while (!runCommand({"pactl", "info"}).succeeded) {
    if (daemon_->waitExit(milliseconds(0)) || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the private pulseaudio did not start:\n" + readFile(folder_ + "/daemon.log"));
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// The daemon can take over a second to exit after SIGTERM; past a few
// seconds it is killed outright.
void PrivateAudioServer::stop() {
  if (daemon_) {
    daemon_->signal(SIGTERM);
    if (!daemon_->waitExit(milliseconds(3000))) daemon_->signal(SIGKILL);
    daemon_.reset();
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  for (const auto& [name, value] : savedEnvironment_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  savedEnvironment_.clear();
}

std::string PrivateAudioServer::pactl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  CommandResult result = runCommand(argv);
  if (!result.succeeded) {
    std::string command;
    for (const auto& word : argv) command += word + " ";
    throw std::runtime_error(command + "failed: " + result.errors);
  }
  return result.output;
}

std::set<std::string> PrivateAudioServer::modules() const {
  std::vector<std::string> all = lines(pactl({"list", "modules", "short"}));
  return {all.begin(), all.end()};
}

std::optional<double> PrivateAudioServer::sourceRate(const std::string& driver) const {
  static const std::regex rate(R"((\d+)Hz)");
  for (const std::string& line : lines(pactl({"list", "sources", "short"}))) {
    std::vector<std::string> fields = tabFields(line);
    if (fields.size() < 4 || fields[2] != driver || fields[1].ends_with(".monitor")) continue;
    std::smatch match;
    if (std::regex_search(fields[3], match, rate)) return std::stod(match[1]);
  }
  return std::nullopt;
}

void PrivateAudioServer::restore() const {
  pactl({"set-default-source", "mic"});
  pactl({"set-default-sink", "speakers"});
  for (const std::string& line : modules()) {
    if (!baseline_.contains(line)) pactl({"unload-module", tabFields(line).at(0)});
  }
}

}  // namespace mictest
