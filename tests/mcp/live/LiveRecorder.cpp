// mcp_live_recorder: our recorder, driven line by line from standard input,
// so that the MCP tests (in JavaScript) can change a storage folder between
// two calls of a running server. Each command is answered "ok" (or
// "failed: ...") once its writes are committed.
//
//   create <folder>  a sealed recording 1 and an open recording 2 of 10 frames
//   append <n>       n more frames for the open recording
//   seal             seals the open recording (index first, then its frames
//                    leave the recent database) and opens the next id
//   newer            seals it as a newer build would: in format 2, which
//                    this build can't read
//
// Frame k of an open recording shows a title that stays put and one line of
// its own, with "invoice" every fifth frame; every seventh frame has no text
// read yet. Frame times go up by one second from 5000 + 1000 * id.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Failure.h"
#include "Store.h"
#include "WriteConnection.h"

namespace {

void addFrame(recorder::Recording& recording) {
  auto k = static_cast<std::int64_t>(recording.frames.size());
  recorder::Frame& frame =
      recording.addFrame(5000.0 + 1000.0 * static_cast<double>(recording.id) + static_cast<double>(k));
  frame.stamp = k + 1;
  if (k % 7 == 3) return;  // no text read yet
  std::string line = "entry " + std::to_string(recording.id) + "." + std::to_string(k) + (k % 5 == 0 ? " invoice" : "");
  frame.boxes = std::vector<recorder::TextBox>{
      {"Live session " + std::to_string(recording.id), {0.1, 0.02, 0.3, 0.02}},
      {line, {0.1, 0.1 + 0.025 * static_cast<double>(k % 30), 0.4, 0.02}},
  };
}

class Recorder {
 public:
  void create(const std::string& folder) {
    store_ = std::make_unique<recorder::Store>(folder);
    auto& sealed = store_->addSealed(1);
    for (int f = 0; f < 5; ++f) sealed.addFrame(1000.0 + f);
    sealed.addLine("Sealed invoice 17").sightings = {{0, 5, recorder::boxOf({0.1, 0.1, 0.3, 0.02})}};
    sealed.addLine("Paid in full").sightings = {{1, 3, recorder::boxOf({0.1, 0.13, 0.3, 0.02})}};
    openNext();
    append(10);
  }

  void append(int frames) {
    for (int i = 0; i < frames; ++i) addFrame(*open_);
    store_->write();
  }

  void seal() {
    store_->seal(open_->id);
    openNext();
  }

  // The version is marked in a sealing batch of its own, which moves the
  // generation on as a seal does.
  void sealNewer() {
    std::int64_t id = open_->id;
    seal();
    recorder::WriteConnection index(store_->indexPath());
    recorder::WriteConnection::Transaction batch(index);
    index.exec("UPDATE seg_times SET version = 2 WHERE segment_id = " + std::to_string(id) +
               "; UPDATE numbering SET generation = generation + 1");
    batch.commit();
  }

 private:
  void openNext() { open_ = &store_->addOpen(open_ ? open_->id + 1 : 2); }

  std::unique_ptr<recorder::Store> store_;
  recorder::Recording* open_ = nullptr;  // the store keeps it
};

}  // namespace

int main() {
  Recorder recorder;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    try {
      if (command == "create") {
        std::string folder;
        words >> folder;
        recorder.create(folder);
      } else if (command == "append") {
        int frames = 1;
        words >> frames;
        recorder.append(frames);
      } else if (command == "seal") {
        recorder.seal();
      } else if (command == "newer") {
        recorder.sealNewer();
      } else {
        std::cout << "failed: unknown command " << command << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const recorder::Failure& failure) {
      std::cout << "failed: " << failure.what() << std::endl;
    }
  }
}
