#include "open/Placement.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "pack/Box.h"

using pack::boxOrigin, pack::boxUnits;

namespace open_recordings {
namespace {

// Frames further apart than this (in the unit of the frame times) break a
// run unless a join links them.
constexpr double kGapLimit = 25;
// How far a box may lie from its sighting's first box and still continue it,
// as fractions of the screen; both limits are exclusive.
constexpr double kToleranceX = 0.003;
constexpr double kToleranceY = 0.005;

constexpr std::int64_t kLinkCut = 1;
constexpr std::int64_t kLinkJoin = 2;

// A sighting that may continue into the next frame: `at` is its position in
// the found list; x and y are those of its first box, which every later box
// is compared against (so a slow drift ends it).
struct OpenSighting {
  std::size_t at;
  double x;
  double y;
  std::size_t next;  // the next record of the same text, or kEnd
  bool live = true;
};

constexpr std::size_t kEnd = static_cast<std::size_t>(-1);

// The sightings alive after the last placed frame, grouped by text. Records
// sit in one flat array in the order they were carried, each text's records
// chained together from a head found by text number, so a frame of boxes costs
// no allocation and no sorting once the arrays have grown.
class ActiveSightings {
 public:
  // Visits the records of `text` carried out of the previous frame, in the
  // order they were carried. Removed records stay, marked dead.
  template <typename Visit>
  void forEach(std::int64_t text, Visit visit) {
    auto at = static_cast<std::size_t>(text);
    if (at >= chains_.size()) return;  // not carried out of the previous frame
    const Chain& chain = chains_[at];
    if (chain.frame != frame_) return;
    for (std::size_t i = chain.head; i != kEnd; i = current_[i].next) visit(current_[i]);
  }

  void carry(std::int64_t text, std::size_t at, double x, double y) {
    std::size_t index = next_.size();
    next_.push_back({at, x, y, kEnd});
    auto number = static_cast<std::size_t>(text);
    if (number >= nextChains_.size()) nextChains_.resize(std::max(number + 1, 2 * nextChains_.size()));
    Chain& chain = nextChains_[number];
    if (chain.frame != frame_ + 1) {
      chain = {frame_ + 1, index, index};
    } else {
      next_[chain.tail].next = index;
      chain.tail = index;
    }
  }

  // The records carried during this frame become the active ones.
  void advance() {
    current_.swap(next_);
    next_.clear();
    chains_.swap(nextChains_);
    ++frame_;
  }

 private:
  struct Chain {
    std::size_t frame = 0;  // the chain is valid for this frame only
    std::size_t head = kEnd;
    std::size_t tail = kEnd;
  };
  std::vector<OpenSighting> current_;
  std::vector<OpenSighting> next_;
  std::vector<Chain> chains_;      // into current_, by text number
  std::vector<Chain> nextChains_;  // into next_; grown as numbers come
  std::size_t frame_ = 1;          // no chain is valid before the first advance()
};

// One sighting ever started, in the order started.
struct Found {
  std::int64_t text;
  std::int64_t f0;
  std::int64_t n;
  Rect rect;  // its first box's
  bool merged = false;
};

}  // namespace

class Placer::Placement {
 public:
  explicit Placement(std::size_t textLimit) : textLimit_(textLimit) {}

  void place(std::size_t frame, std::span<const NumberedBox> boxes, bool continues) {
    for (const NumberedBox& box : boxes) {
      if (box.text < 0 || static_cast<std::size_t>(box.text) >= textLimit_) continue;
      if (continues) findCandidates(box);
      else candidates_.clear();
      if (candidates_.empty()) start(frame, box);
      else extend(frame, box.text);
    }
    active_.advance();
  }

  PlacedLines collect(std::vector<std::string> texts) const;

 private:
  void findCandidates(const NumberedBox& box) {
    candidates_.clear();
    active_.forEach(box.text, [&](OpenSighting& open) {
      if (open.live && std::abs(open.x - box.rect.x) < kToleranceX && std::abs(open.y - box.rect.y) < kToleranceY) {
        candidates_.push_back(&open);
      }
    });
    // Ties keep list order (a chain runs forward through the array);
    // std::sort, unlike std::stable_sort, needs no buffer.
    std::sort(candidates_.begin(), candidates_.end(),
              [](const OpenSighting* a, const OpenSighting* b) { return a->at != b->at ? a->at < b->at : a < b; });
  }

  void start(std::size_t frame, const NumberedBox& box) {
    texts_ = std::max(texts_, static_cast<std::size_t>(box.text) + 1);
    active_.carry(box.text, found_.size(), box.rect.x, box.rect.y);
    auto f0 = static_cast<std::int64_t>(frame);
    found_.push_back({box.text, f0, 1, box.rect});
  }

  // The box continues the earliest candidate; later candidates turn out to be
  // the same sighting and are merged into it. None of them can be continued
  // by another box of this frame.
  void extend(std::size_t frame, std::int64_t text) {
    const OpenSighting& first = *candidates_.front();
    Found& kept = found_[first.at];
    for (std::size_t i = 1; i < candidates_.size(); ++i) {
      Found& later = found_[candidates_[i]->at];
      kept.f0 = std::min(kept.f0, later.f0);
      later.merged = true;
    }
    active_.forEach(text, [&](OpenSighting& open) {
      for (const OpenSighting* candidate : candidates_) open.live = open.live && open.at != candidate->at;
    });
    kept.n = static_cast<std::int64_t>(frame) - kept.f0 + 1;
    active_.carry(text, first.at, first.x, first.y);
  }

  ActiveSightings active_;
  std::size_t textLimit_;
  std::size_t texts_ = 0;  // above every number that started a sighting
  std::vector<Found> found_;
  std::vector<OpenSighting*> candidates_;  // reused for every box
};

namespace {

// Orders the sightings of one line, [begin, end) of `placed`, by first frame;
// sightings starting on the same frame keep the order they were found in.
void sortByFirstFrame(PlacedLines& placed, std::size_t begin, std::size_t end) {
  auto sightings = placed.sightings.begin();
  auto byF0 = [](const Sighting& a, const Sighting& b) { return a.f0 < b.f0; };
  if (std::is_sorted(sightings + static_cast<std::ptrdiff_t>(begin), sightings + static_cast<std::ptrdiff_t>(end),
                     byF0)) {
    return;
  }
  std::vector<std::size_t> order(end - begin);
  std::iota(order.begin(), order.end(), begin);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return placed.sightings[a].f0 < placed.sightings[b].f0; });
  std::vector<Sighting> sorted;
  std::vector<Rect> rects;
  sorted.reserve(order.size());
  rects.reserve(order.size());
  for (std::size_t i : order) {
    sorted.push_back(placed.sightings[i]);
    rects.push_back(placed.rects[i]);
  }
  std::copy(sorted.begin(), sorted.end(), placed.sightings.begin() + static_cast<std::ptrdiff_t>(begin));
  std::copy(rects.begin(), rects.end(), placed.rects.begin() + static_cast<std::ptrdiff_t>(begin));
}

}  // namespace

// Lines are numbered in the order of their first unmerged sighting; each
// line's sightings are laid out together, in the order found, then sorted.
PlacedLines Placer::Placement::collect(std::vector<std::string> texts) const {
  PlacedLines placed;
  std::vector<std::int64_t> lineOf(texts_, -1);
  std::vector<std::size_t> next;  // per line: its count, then where its next sighting goes
  for (const Found& found : found_) {
    if (found.merged) continue;
    std::int64_t& line = lineOf[static_cast<std::size_t>(found.text)];
    if (line < 0) {
      line = static_cast<std::int64_t>(placed.lines.size());
      // Each text is the text of one line only.
      placed.lines.push_back(std::move(texts[static_cast<std::size_t>(found.text)]));
      next.push_back(0);
    }
    ++next[static_cast<std::size_t>(line)];
  }
  std::vector<std::size_t> begins(next.size() + 1, 0);
  for (std::size_t line = 0; line < next.size(); ++line) {
    begins[line + 1] = begins[line] + next[line];
    next[line] = begins[line];
  }
  placed.sightings.resize(begins.back());
  placed.rects.resize(begins.back());
  for (const Found& found : found_) {
    if (found.merged) continue;
    std::int64_t line = lineOf[static_cast<std::size_t>(found.text)];
    std::size_t at = next[static_cast<std::size_t>(line)]++;
    placed.sightings[at] = {line,
                            found.f0,
                            found.n,
                            boxUnits(found.rect.x + boxOrigin),
                            boxUnits(found.rect.y + boxOrigin),
                            boxUnits(found.rect.width),
                            boxUnits(found.rect.height)};
    placed.rects[at] = found.rect;
  }
  for (std::size_t line = 0; line + 1 < begins.size(); ++line) sortByFirstFrame(placed, begins[line], begins[line + 1]);
  return placed;
}

Placer::Placer(std::size_t textLimit) : placement_(std::make_unique<Placement>(textLimit)) {}
Placer::~Placer() = default;

void Placer::add(double time, std::int64_t link, bool fast, const std::vector<NumberedBox>* boxes) {
  std::size_t m = frames_++;
  if (link == kLinkCut) cut_ = true;
  else if (link == kLinkJoin) join_ = true;
  if (!boxes) return;  // no text row: its link still counts for the next frame with one
  placement_->place(m, *boxes, continuesPrevious(time, fast));
  previous_ = Previous{time, fast};
  cut_ = join_ = false;
}

bool Placer::continuesPrevious(double time, bool fast) const {
  if (!previous_ || cut_) return false;
  if (fast != previous_->fast) return false;
  if (join_) return true;
  // False when either time is NaN.
  return time - previous_->time <= kGapLimit;
}

PlacedLines Placer::finish(std::vector<std::string> texts) const { return placement_->collect(std::move(texts)); }

PlacedLines placedLines(const std::vector<double>& times,
                        const std::vector<std::optional<std::vector<NumberedBox>>>& frames,
                        const std::vector<std::string>& texts, const std::vector<std::int64_t>& links,
                        const std::vector<bool>& fast) {
  Placer placer(texts.size());
  for (std::size_t m = 0; m < frames.size(); ++m) {
    placer.add(m < times.size() ? times[m] : NAN, m < links.size() ? links[m] : 0, m < fast.size() && fast[m],
               frames[m] ? &*frames[m] : nullptr);
  }
  return placer.finish(texts);
}

std::vector<PlacedLine> placedSightings(const std::vector<double>& times,
                                        const std::vector<std::optional<std::vector<NumberedBox>>>& frames,
                                        const std::vector<std::string>& texts, const std::vector<std::int64_t>& links,
                                        const std::vector<bool>& fast) {
  PlacedLines placed = placedLines(times, frames, texts, links, fast);
  std::vector<PlacedLine> lines(placed.lines.size());
  for (std::size_t line = 0; line < lines.size(); ++line) lines[line].text = std::move(placed.lines[line]);
  for (std::size_t k = 0; k < placed.sightings.size(); ++k) {
    Sighting sighting = placed.sightings[k];
    PlacedLine& line = lines[static_cast<std::size_t>(sighting.line)];
    sighting.line = 0;
    line.sightings.push_back(sighting);
    line.rects.push_back(placed.rects[k]);
  }
  return lines;
}

}  // namespace open_recordings
