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

// PulseAudio's own start-up script gives it no more than a socket in the
// folder; the devices are loaded through pactl, as for PipeWire.
std::string startupScript(const std::string& folder) {
  return ".fail\n"
         "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
         folder + "/native\n";
}

// A session bus like `dbus-daemon --session`'s, but with no service folders:
// nothing can be started on demand, so the bus and the servers are the only
// processes the fixture has to stop.
std::string busConfig(const std::string& folder) {
  return "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" +
         folder +
         "/bus</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

bool onPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

void requirePrograms(const std::vector<std::string>& programs) {
  std::string missing;
  for (const std::string& program : programs) {
    if (!onPath(program)) missing += " " + program;
  }
  if (!missing.empty()) {
    throw std::runtime_error("not installed:" + missing + " (scripts/setup test installs them)");
  }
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

std::string nameOf(AudioServerKind kind) { return kind == AudioServerKind::PulseAudio ? "PulseAudio" : "PipeWire"; }

PrivateAudioServer::PrivateAudioServer(AudioServerKind kind) : kind_(kind), folder_(makePrivateFolder()) {
  const std::string socket = folder_ + (kind == AudioServerKind::PulseAudio ? "/native" : "/pulse/native");
  std::map<std::string, std::string> environment = {{"XDG_RUNTIME_DIR", folder_},
                                                    {"HOME", folder_},
                                                    {"PULSE_SERVER", "unix:" + socket},
                                                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/bus"}};
  for (const auto& [name, value] : environment) {
    const char* old = getenv(name.c_str());
    savedEnvironment_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }
  // Settings that would send our streams or clients elsewhere, or have the
  // servers read or write the developer's configuration and state.
  for (const char* name :
       {"PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE",
        "PIPEWIRE_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const char* old = getenv(name);
    if (old != nullptr) savedEnvironment_[name] = std::string(old);
    unsetenv(name);
  }
  try {
    if (kind == AudioServerKind::PulseAudio) {
      startPulseAudio();
    } else {
      startPipeWire();
    }
    awaitAnswer();
    loadDevices();
    baseline_ = modules();
  } catch (const std::exception& error) {
    std::string message = error.what() + std::string("\n") + logs();
    stop();
    throw std::runtime_error(message);
  }
}

PrivateAudioServer::~PrivateAudioServer() { stop(); }

void PrivateAudioServer::start(const std::vector<std::string>& argv, const std::string& log) {
  logFiles_.push_back(folder_ + "/" + log);
  processes_.push_back(std::make_unique<ChildProcess>(argv, ChildProcess::Options{{}, logFiles_.back()}));
}

void PrivateAudioServer::startPulseAudio() {
  requirePrograms({"pulseaudio", "pactl", "pacat"});
  std::ofstream(folder_ + "/startup.pa") << startupScript(folder_);
  start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-F", folder_ + "/startup.pa"}, "daemon.log");
}

// The session bus first: WirePlumber and pipewire-pulse look for it at start.
// PipeWire's own configuration starts no other program, so these four are
// all there is to stop.
void PrivateAudioServer::startPipeWire() {
  requirePrograms({"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "pacat"});
  std::ofstream(folder_ + "/bus.conf") << busConfig(folder_);
  start({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + folder_ + "/bus.conf"}, "dbus.log");
  awaitSocket(folder_ + "/bus");
  start({"pipewire"}, "pipewire.log");
  // WirePlumber gives up at once when PipeWire's socket is not there yet.
  awaitSocket(folder_ + "/pipewire-0");
  start({"wireplumber"}, "wireplumber.log");
  start({"pipewire-pulse"}, "pipewire-pulse.log");
}

// Until the last process started has made its socket at `path`.
void PrivateAudioServer::awaitSocket(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(20000);
  while (!fs::exists(path)) {
    if (processes_.back()->waitExit(milliseconds(0)) || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("no " + path + " from " + logFiles_.back());
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::string PrivateAudioServer::logs() const {
  std::string text;
  for (const std::string& log : logFiles_) text += "--- " + log + "\n" + readFile(log);
  return text;
}

// When a server process has died, which one, how, and every log: a failed
// pactl alone would not tell.
std::string PrivateAudioServer::exitedServers() const {
  std::string text;
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (auto status = processes_[i]->waitExit(milliseconds(0))) {
      text += "\n" + logFiles_[i] + ": its process ended with wait status " + std::to_string(*status);
    }
  }
  return text.empty() ? text : text + "\n" + logs();
}

void PrivateAudioServer::awaitAnswer() {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(20000);
  while (!runCommand({"pactl", "info"}).succeeded) {
    bool someExited = false;
    for (auto& process : processes_) someExited = someExited || process->waitExit(milliseconds(0)).has_value();
    if (someExited || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the private " + nameOf(kind_) + " did not start");
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

void PrivateAudioServer::loadDevices() {
  pactl({"load-module", "module-null-sink", "sink_name=room"});
  pactl({"load-module", "module-null-sink", "sink_name=speakers"});
  pactl({"load-module", "module-remap-source", "source_name=mic", "master=room.monitor"});
  setDefault("sink", "speakers");
  setDefault("source", "mic");
}

void PrivateAudioServer::setDefaultSource(const std::string& name) const { setDefault("source", name); }

// Asked again until the server reports it: PipeWire refuses a new default
// ("Not supported") until its session manager has published the defaults,
// which can come after the server first answers, and applies it a moment
// after the request. On a busy machine that took over five seconds.
void PrivateAudioServer::setDefault(const std::string& what, const std::string& name) const {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(20000);
  std::string reported;
  for (;;) {
    CommandResult set = runCommand({"pactl", "set-default-" + what, name});
    reported = runCommand({"pactl", "get-default-" + what}).output;
    while (!reported.empty() && reported.back() == '\n') reported.pop_back();
    if (set.succeeded && reported == name) return;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the default " + what + " stays " + reported + ", not " + name + ": " + set.errors);
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// Each server can take over a second to exit after SIGTERM; past a few
// seconds it is killed outright. The last started goes first, the session
// bus last.
void PrivateAudioServer::stop() {
  for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
    (*process)->signal(SIGTERM);
    if (!(*process)->waitExit(milliseconds(3000))) (*process)->signal(SIGKILL);
    process->reset();  // reaps it
  }
  processes_.clear();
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
    throw std::runtime_error(command + "failed: " + result.errors + exitedServers());
  }
  return result.output;
}

std::set<std::string> PrivateAudioServer::modules() const {
  static const std::regex moduleStart(R"(^\d+\t)");
  std::vector<std::string> entries;
  for (const std::string& line : lines(pactl({"list", "modules", "short"}))) {
    if (std::regex_search(line, moduleStart) || entries.empty()) {
      entries.push_back(line);
    } else {
      entries.back() += "\n" + line;
    }
  }
  return {entries.begin(), entries.end()};
}

std::optional<double> PrivateAudioServer::sourceRate(const std::string& name) const {
  static const std::regex rate(R"((\d+)Hz)");
  for (const std::string& line : lines(pactl({"list", "sources", "short"}))) {
    std::vector<std::string> fields = tabFields(line);
    if (fields.size() < 4 || fields[1] != name) continue;
    std::smatch match;
    if (std::regex_search(fields[3], match, rate)) return std::stod(match[1]);
  }
  return std::nullopt;
}

// The modules first: a default that a test's module provided goes with it.
void PrivateAudioServer::restore() const {
  for (const std::string& entry : modules()) {
    if (!baseline_.contains(entry)) pactl({"unload-module", tabFields(entry).at(0)});
  }
  setDefault("sink", "speakers");
  setDefault("source", "mic");
}

}  // namespace mictest
