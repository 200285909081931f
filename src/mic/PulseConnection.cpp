#include "PulseConnection.h"

#include "PulseError.h"

#include <new>

namespace mic {

namespace {

// Every request callback ends by waking the main thread, which sleeps in
// `await` until the operation reports that it is done.
void wake(PulseConnection* pulse) { pulse->signal(); }

std::string text(const char* value) { return value != nullptr ? value : ""; }

SourceFacts factsOf(const pa_source_info& info) {
  SourceFacts facts;
  facts.name = text(info.name);
  facts.driver = text(info.driver);
  facts.nodeGroup = text(pa_proplist_gets(info.proplist, "node.group"));
  facts.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
  facts.ownerModule = info.owner_module;
  facts.spec = info.sample_spec;
  facts.channelMap = info.channel_map;
  return facts;
}

}  // namespace

PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {
  if (!loop_) throw std::bad_alloc();
  context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "KestrinMicHelper"));
  if (!context_) throw std::bad_alloc();
}

PulseConnection::~PulseConnection() {
  if (started_) {
    Lock lock(*this);
    pa_context_set_state_callback(context_.get(), nullptr, nullptr);
    pa_context_disconnect(context_.get());
    context_.reset();
  }
  // Stopping joins the mainloop thread, so it must happen without the lock.
  if (started_) pa_threaded_mainloop_stop(loop_.get());
}

void PulseConnection::connect() {
  pa_context_set_state_callback(
      context_.get(), [](pa_context*, void* self) { wake(static_cast<PulseConnection*>(self)); }, this);
  if (pa_threaded_mainloop_start(loop_.get()) < 0) throw PulseError(PA_ERR_INTERNAL);
  started_ = true;

  Lock lock(*this);
  if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    throw PulseError(lastError());
  }
  for (;;) {
    pa_context_state_t state = pa_context_get_state(context_.get());
    if (state == PA_CONTEXT_READY) return;
    if (!PA_CONTEXT_IS_GOOD(state)) throw PulseError(lastError());
    wait();
  }
}

void PulseConnection::requireReady() const {
  if (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
    int code = lastError();
    throw PulseError(code != PA_OK ? code : PA_ERR_CONNECTIONTERMINATED);
  }
}

void PulseConnection::await(pa_operation* operation) {
  if (operation == nullptr) throw PulseError(lastError());
  OperationHandle owned(operation);
  // A failing connection cancels its operations without calling their
  // callbacks; the state callback makes sure we still wake up.
  pa_operation_set_state_callback(
      operation, [](pa_operation*, void* self) { wake(static_cast<PulseConnection*>(self)); }, this);
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) wait();
  pa_operation_set_state_callback(operation, nullptr, nullptr);
  if (pa_operation_get_state(operation) != PA_OPERATION_DONE) requireReady();
}

DefaultDevices PulseConnection::defaultDevices() {
  struct Answer {
    PulseConnection* pulse;
    DefaultDevices devices;
  } answer{this, {}};
  auto done = [](pa_context*, const pa_server_info* info, void* data) {
    auto* answer = static_cast<Answer*>(data);
    if (info != nullptr) {
      answer->devices.source = text(info->default_source_name);
      answer->devices.sink = text(info->default_sink_name);
    }
    wake(answer->pulse);
  };
  Lock lock(*this);
  requireReady();
  await(pa_context_get_server_info(context_.get(), done, &answer));
  return answer.devices;
}

std::optional<SourceFacts> PulseConnection::source(const std::string& name) {
  struct Answer {
    PulseConnection* pulse;
    std::optional<SourceFacts> facts;
    bool failed = false;
  } answer{this, {}};
  auto each = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* answer = static_cast<Answer*>(data);
    if (eol < 0) answer->failed = true;
    if (info != nullptr) answer->facts = factsOf(*info);
    wake(answer->pulse);
  };
  Lock lock(*this);
  requireReady();
  await(pa_context_get_source_info_by_name(context_.get(), name.c_str(), each, &answer));
  if (answer.failed && lastError() != PA_ERR_NOENTITY) throw PulseError(lastError());
  return answer.facts;
}

std::uint32_t PulseConnection::loadModule(const std::string& name, const std::string& arguments) {
  struct Answer {
    PulseConnection* pulse;
    std::uint32_t index = PA_INVALID_INDEX;
  } answer{this};
  auto done = [](pa_context*, std::uint32_t index, void* data) {
    auto* answer = static_cast<Answer*>(data);
    answer->index = index;
    wake(answer->pulse);
  };
  Lock lock(*this);
  requireReady();
  await(pa_context_load_module(context_.get(), name.c_str(), arguments.c_str(), done, &answer));
  if (answer.index == PA_INVALID_INDEX) throw PulseError(lastError());
  return answer.index;
}

void PulseConnection::unloadModule(std::uint32_t index) noexcept {
  auto done = [](pa_context*, int, void* self) { wake(static_cast<PulseConnection*>(self)); };
  try {
    Lock lock(*this);
    requireReady();
    await(pa_context_unload_module(context_.get(), index, done, this));
  } catch (const PulseError&) {
    // Nothing more can be done from here: the connection is gone.
  }
}

}  // namespace mic
