// Synthetic: realistic screen content from a seed, for demos, benchmarks and
// tests that need volume rather than hand-picked lines.
//
// A recording is a session at a desktop: a few application windows (a
// document reader, a chat, a code editor, a mail client), one in front at a
// time. Their content persists and moves: documents scroll, chat messages
// and terminal output push older lines up, mail previews change with the
// selection; window chrome (titles, menus, folder lists) stays put, so many
// lines share their runs of frames. Paragraphs and messages are text blocks
// whose lines read on from one another (about half of all lines). Words
// follow a Zipf-like distribution with rare words, codes and accented words
// mixed in; code lines carry tabs, notifications carry line feeds.
//
// The same (seed, id) always gives the same content, in either form: sealed
// (lines and sightings) or open (boxes per frame), independently of the
// other recordings made.
//
// Immutable after construction; any thread may make recordings.
#pragma once

#include <cstdint>

#include "Model.h"
#include "Vocabulary.h"

namespace recorder {

class Synthetic {
 public:
  struct Options {
    // Screen states per recording (each held for one or more frames); the
    // number of lines and sightings grows with it.
    int screens = 40;
  };

  explicit Synthetic(std::uint64_t seed);
  Synthetic(std::uint64_t seed, Options options);

  // Recording `id`, its first frame at `start`, sealed or open.
  Recording recording(std::int64_t id, double start, bool sealed) const;

 private:
  std::uint64_t seed_;
  Options options_;
  Vocabulary vocabulary_;
};

}  // namespace recorder
