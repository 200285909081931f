// Test fixture: a storage folder with an index in pack form and a recent
// database whose frames and frame texts are written row by row, so a test can
// change one row between two calls of the handle.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "FrameRows.h"
#include "IndexWriter.h"
#include "Schema.h"
#include "WriteConnection.h"
#include "WrittenText.h"
#include "base/lzfse/Lzfse.h"
#include "console/AgentIndex.h"
#include "support/TempFolder.h"

namespace opentest {

class RecentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = std::make_unique<recorder::IndexWriter>(folder_ / "kestrin.sqlite");
    recent_ = std::make_unique<recorder::WriteConnection>(folder_ / "kestrin-recent.sqlite");
    recent_->exec(recorder::schema::frames);
    recent_->exec(recorder::schema::frameText);
  }

  std::shared_ptr<AgentIndex> handle() {
    auto index = AgentIndex::open(folder_.str());
    EXPECT_TRUE(index && index->hasRecent());
    return index;
  }

  // Appends a frame to `segment` and returns its id.
  std::int64_t addFrame(std::int64_t segment, double time, std::int64_t link = 0,
                        std::optional<std::int64_t> stamp = 1) {
    recorder::Frame frame;
    frame.time = time;
    frame.link = link;
    frame.stamp = stamp;
    std::int64_t index =
        recent_->integer("SELECT count(*) FROM frames WHERE segment_id = " + std::to_string(segment), 0);
    return recorder::insertFrame(*recent_, segment, index, frame);
  }

  // Gives a frame its text row: `plain` compressed, `raw` its length unless
  // told otherwise.
  void addText(std::int64_t frame, const std::vector<std::uint8_t>& plain, std::optional<std::int64_t> base = {},
               bool fast = false, std::optional<std::int64_t> raw = {}) {
    addStoredText(frame, lzfse::encode(plain), raw.value_or(static_cast<std::int64_t>(plain.size())), base, fast);
  }

  void addStoredText(std::int64_t frame, const std::vector<std::uint8_t>& stored, std::int64_t raw,
                     std::optional<std::int64_t> base, bool fast) {
    sql::Use use = recent_->statement(
        "INSERT OR REPLACE INTO frame_text(frame_id, fast, raw, text, base) VALUES(?1, ?2, ?3, ?4, ?5)");
    use.bind(1, frame).bind(2, std::int64_t{fast}).bind(3, raw);
    recorder::bindBytes(use, 4, stored);
    base ? use.bind(5, *base) : use.bindNull(5);
    recent_->run(use);
  }

  void exec(const std::string& sql) { recent_->exec(sql); }
  recorder::IndexWriter& index() { return *index_; }
  const testing_support::TempFolder& folder() const { return folder_; }

 private:
  testing_support::TempFolder folder_;
  std::unique_ptr<recorder::IndexWriter> index_;
  std::unique_ptr<recorder::WriteConnection> recent_;
};

}  // namespace opentest
