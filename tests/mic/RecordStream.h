// Splits the helper's standard output into buffer records the way a
// recorder would: by the frame count alone, with nothing between records.
// Each record is stamped with the wall-clock time at which its last byte
// was read, to compare with the start time it carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mictest {

struct BufferRecord {
  std::uint32_t frames = 0;
  double sampleRate = 0;
  double startTime = 0;
  std::vector<float> samples;
  double arrival = 0;
};

class RecordStream {
 public:
  // Takes bytes as they arrive; complete records move to `records`.
  void append(const std::string& bytes);

  std::vector<BufferRecord> records;
  // Bytes of a record not complete yet; after the helper has exited this
  // must be empty, or a record was not 20 + 4n bytes.
  std::string pending;
};

double wallClockNow();

}  // namespace mictest
