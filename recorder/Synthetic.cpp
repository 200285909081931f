/*
 * Plays a made-up desktop session as a list of screens with frame times, then turns that timeline
 * into a recording, either as lines with sightings or as boxes on frames. makeTimeline keeps a few
 * App windows, steps the front one or switches to another before each later screen, and stores
 * what is shown in a Screen. Rows and boxes hold ids into the Session's text table, so equal texts
 * share one id wherever they appear. Windows and timeline draw from the Session's single random
 * stream, so a draw added, removed or reordered there can change everything after it. addFrames
 * must run before addBoxes, which fills the frames it made.
 */
#include "Synthetic.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace recorder {

namespace {

// Layout, in fractions of the screen.
constexpr double kTop = 0.08;  // first content row
// With 36 rows from kTop, the last box ends at 0.08 + 35 * 0.024 + 0.017 = 0.937, still on the
// screen. A change to the pitch, the row count or the top has to keep that sum below 1.
constexpr double kRowHeight = 0.024;
constexpr double kBoxHeight = 0.017;
constexpr double kCharWidth = 0.0052;
constexpr int kVisibleRows = 36;
constexpr double kMaxGap = 25;  // seconds without a frame that end every sighting

constexpr std::array<std::string_view, 5> kMenus = {"File", "Edit", "View", "Window", "Help"};

// The distinct texts of one recording. A text keeps the block (paragraph,
// message) it was first shown in and its position there, from which the
// sealed form learns which lines read on from one another.
struct TextTable {
  struct Entry {
    std::string text;
    int block = -1;  // -1: a text on its own
    int position = 0;
  };
  // A text's id is its index here. Entries are only appended, so ids kept in rows and boxes stay
  // valid while the vector grows; references to entries do not.
  std::vector<Entry> entries;
  std::unordered_map<std::string, int> ids;

  // Returns the id of `text`, adding it when it is new. For a text already known the given block
  // and position are ignored: a row first seen on its own keeps block -1 even if a later paragraph
  // contains the same row.
  int intern(std::string text, int block = -1, int position = 0) {
    // The map copies `text` as its key, which leaves the string whole for the move into `entries`
    // below. The size before the push is the index the new entry will get.
    auto [at, added] = ids.try_emplace(text, static_cast<int>(entries.size()));
    if (added) entries.push_back({std::move(text), block, position});
    return at->second;
  }
};

struct Placed {
  int text;
  Rect rect;
};

// One state of the screen, held for `frames` frames.
struct Screen {
  int frames = 1;
  bool cut = false;  // the front window changed: the recorder breaks continuity
  std::int64_t context = 0;
  Rect window;
  std::vector<Placed> boxes;
};

// The order counts: the values index kApps, are cast from a draw below 4 and go into the context
// id.
enum class Kind { reader, chat, editor, mail };

// A content row without a place on screen. show() works the place out from the row's distance to
// the scroll offset, so scrolling never has to touch the rows.
struct Row {
  int text;
  int indent = 0;
};

// The shared state of one recording's making: its random stream, texts and
// block numbering.
struct Session {
  Random random;
  // Borrowed from the Synthetic that makes the recording, and so must outlive the session.
  const Vocabulary& words;
  TextTable texts;
  int blocks = 0;

  // Appends `text` wrapped at `width` as one block of rows.
  void addBlock(std::vector<Row>& rows, const std::string& text, std::size_t width, int indent = 0) {
    auto lines = Vocabulary::wrap(text, width);
    // A text that fits on one line takes no block number, since no other row could read on from
    // it.
    int block = lines.size() > 1 ? blocks++ : -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      rows.push_back({texts.intern(std::move(lines[i]), block, static_cast<int>(i)), indent});
    }
  }
  void addSingle(std::vector<Row>& rows, std::string text, int indent = 0) {
    rows.push_back({texts.intern(std::move(text)), indent});
  }
};

// One application window: its chrome (fixed texts) and its content rows, of
// which `visible` rows from `offset` are on screen.
class App {
 public:
  // Chrome is made before the content, and in a mail window the content step adds the inbox rows
  // to the chrome as well. Every later step works on what is set up here.
  App(Kind kind, Session& session, std::int64_t context) : kind_(kind), context_(context) {
    Random& r = session.random;
    left_ = kind == Kind::reader ? 0.04 + 0.1 * r.unit() : 0.22;
    // Braced initialisers are evaluated left to right, so these four draws keep a fixed order; as
    // plain function arguments they would not.
    window_ = {static_cast<double>(r.between(0, 200)), static_cast<double>(r.between(0, 100)),
               static_cast<double>(r.between(900, 1440)), static_cast<double>(r.between(600, 900))};
    makeChrome(session);
    fill(session, kVisibleRows * 2);
  }

  std::int64_t context() const { return context_; }
  const Rect& window() const { return window_; }

  // Moves the content on, as one more screen of use would.
  void step(Session& session) {
    Random& r = session.random;
    if (r.chance(0.2)) return;  // reading, not scrolling
    switch (kind_) {
      case Kind::reader:
      case Kind::editor:
        // Most scrolls go forward, by at most 32 of the 36 rows, so some rows of the old screen
        // remain in view at new heights. Their texts then get a further sighting on the same line.
        scroll(session, r.chance(0.1) ? -r.between(1, 6) : r.between(2, kVisibleRows - 4));
        if (kind_ == Kind::editor && r.chance(0.3)) edit(session);
        break;
      case Kind::chat:
        for (auto n = r.between(1, 2); n > 0; --n) addMessage(session);
        // Keeps the newest message at the bottom: with 80 rows the view starts at row 44. An
        // occasional scroll back lasts until the next message sets the offset again.
        offset_ = rows_.size() > kVisibleRows ? rows_.size() - kVisibleRows : 0;
        if (r.chance(0.1)) scroll(session, -r.between(5, 15));
        break;
      case Kind::mail: selectMessage(session, selected_ + 1); break;
    }
  }

  // Appends the chrome first and then the visible rows. placeLines numbers new lines in this
  // order, so rows of one block that first appear together become neighbouring lines.
  void show(const Session& session, std::vector<Placed>& out) const {
    for (const Placed& p : chrome_) out.push_back(p);
    double top = kind_ == Kind::mail ? 0.40 : kTop;
    std::size_t end = std::min(rows_.size(), offset_ + visibleRows());
    for (std::size_t i = offset_; i < end; ++i) {
      const Row& row = rows_[i];
      double x = left_ + 0.012 * row.indent;
      // Height follows from the distance to the offset: with offset 36, row 40 is the fifth on
      // screen and sits at 0.08 + 4 * 0.024 = 0.176.
      double y = top + kRowHeight * static_cast<double>(i - offset_);
      out.push_back({row.text, {x, y, widthOf(session, row.text, x), kBoxHeight}});
    }
  }

 private:
  int visibleRows() const { return kind_ == Kind::mail ? 22 : kVisibleRows; }

  static double widthOf(const Session& session, int text, double x) {
    double width = kCharWidth * static_cast<double>(session.texts.entries[text].text.size());
    // Width grows with the bytes of the text, not its characters, and is cut at 0.98 of the
    // screen. From x = 0.2 that limit is reached at 150 bytes; the text itself stays whole.
    return std::min(width, 0.98 - x);
  }

  void chromeText(Session& session, std::string text, double x, double y) {
    int id = session.texts.intern(std::move(text));
    chrome_.push_back({id, {x, y, widthOf(session, id, x), kBoxHeight}});
  }

  void makeChrome(Session& session) {
    Random& r = session.random;
    static constexpr std::array<std::string_view, 4> kApps = {"Reader", "Chat", "Editor", "Mail"};
    std::string title = kind_ == Kind::editor ? session.words.identifier(r) + ".cpp" : session.words.title(r);
    chromeText(session, title + " \xE2\x80\x94 " + std::string(kApps[static_cast<int>(kind_)]), 0.3, 0.035);
    double x = 0.02;
    for (std::string_view menu : kMenus) {
      chromeText(session, std::string(menu), x, 0.012);
      x += 0.05;
    }
    if (kind_ == Kind::chat) {
      for (int i = 0; i < 6; ++i) chromeText(session, "# " + session.words.word(r), 0.02, kTop + kRowHeight * i);
    }
    if (kind_ == Kind::mail) {
      chromeText(session, "Inbox (" + std::to_string(r.between(1, 400)) + ")", 0.02, kTop);
      static constexpr std::array<std::string_view, 4> kFolders = {"Sent", "Drafts", "Archive", "Junk"};
      for (std::size_t i = 0; i < kFolders.size(); ++i) {
        chromeText(session, std::string(kFolders[i]), 0.02, kTop + kRowHeight * static_cast<double>(i + 1));
      }
    }
  }

  // Mail leaves early because grow() adds nothing for it, and the loop below would never end.
  void fill(Session& session, std::size_t rows) {
    if (kind_ == Kind::mail) {
      makeInbox(session);
      selectMessage(session, 0);
      return;
    }
    while (rows_.size() < rows) grow(session);
  }

  void grow(Session& session) {
    switch (kind_) {
      case Kind::reader: addDocumentPart(session); break;
      case Kind::chat: addMessage(session); break;
      case Kind::editor: addFunction(session); break;
      case Kind::mail: break;
    }
  }

  // Moves the view by `by` rows, stopping at the top, and grows the content until a full screen
  // lies below the new offset. Chat is left out because its growth means new messages, which
  // step() adds itself.
  void scroll(Session& session, std::int64_t by) {
    auto target = std::max<std::int64_t>(0, static_cast<std::int64_t>(offset_) + by);
    while (rows_.size() < static_cast<std::size_t>(target) + kVisibleRows && kind_ != Kind::chat) grow(session);
    offset_ = std::min<std::size_t>(static_cast<std::size_t>(target), rows_.size());
  }

  void addDocumentPart(Session& session) {
    Random& r = session.random;
    const Vocabulary& words = session.words;
    // One draw is compared with rising limits, so each share is the difference between two of
    // them: 12% headings, 13% bullet lists, 3% web addresses and the remaining 72% wrapped
    // paragraphs.
    double kind = r.unit();
    if (kind < 0.12) {
      session.addSingle(rows_, words.title(r));
    } else if (kind < 0.25) {
      for (auto n = r.between(2, 5); n > 0; --n)
        session.addSingle(rows_, "\xE2\x80\xA2 " + words.sentence(r, static_cast<int>(r.between(3, 9))), 1);
    } else if (kind < 0.28) {
      session.addSingle(rows_, "https://" + words.word(r) + ".example.org/" + words.word(r) + "/" +
                                   std::to_string(r.between(1, 9999)));
    } else {
      session.addBlock(rows_, words.paragraph(r, static_cast<int>(r.between(20, 90))),
                       static_cast<std::size_t>(r.between(60, 95)));
    }
  }

  void addMessage(Session& session) {
    Random& r = session.random;
    // Five characters and the terminating zero fit, as both numbers have two digits.
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(r.between(8, 19)),
                  static_cast<int>(r.between(0, 59)));
    session.addSingle(rows_, session.words.name(r) + "  " + clock);
    session.addBlock(rows_, session.words.paragraph(r, static_cast<int>(r.between(3, 45))), 72, 1);
  }

  void addFunction(Session& session) {
    Random& r = session.random;
    const Vocabulary& words = session.words;
    if (r.chance(0.5)) {
      std::string comment;
      for (auto n = r.between(2, 4); n > 0; --n)
        comment += (comment.empty() ? "" : " ") + words.sentence(r, static_cast<int>(r.between(5, 10)));
      // Wrapped here instead of through addBlock because each row needs its own comment marker,
      // put on after wrapping. Rows can therefore be three bytes longer than the wrap width.
      auto lines = Vocabulary::wrap(comment, 70);
      int block = lines.size() > 1 ? session.blocks++ : -1;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        rows_.push_back({session.texts.intern("// " + lines[i], block, static_cast<int>(i))});
      }
    }
    session.addSingle(rows_,
                      "int " + words.identifier(r) + "(const " + words.identifier(r) + "& " + words.word(r) + ") {");
    for (auto n = r.between(2, 9); n > 0; --n) {
      std::string statement =
          r.chance(0.3) ? "if (" + words.identifier(r) + ")\t" + words.identifier(r) + "();"
                        : "auto " + words.identifier(r) + " = " + words.identifier(r) + "(" + words.word(r) + ");";
      session.addSingle(rows_, "\t" + statement);
    }
    session.addSingle(rows_, "\treturn " + words.identifier(r) + ";");
    // Every function ends in this same text, so the table holds it once and the sealed form has
    // one line for it, with a sighting for each place it is shown.
    session.addSingle(rows_, "}");
  }

  // A changed line: what was typed into the editor replaces a visible row.
  void edit(Session& session) {
    std::size_t at = offset_ + session.random.below(kVisibleRows);
    if (at >= rows_.size()) return;
    std::string text = session.texts.entries[rows_[at].text].text + " " + session.words.word(session.random);
    rows_[at].text = session.texts.intern(std::move(text));
  }

  // The message list goes into the chrome and not the rows, so it stays in place when
  // selectMessage clears the rows. Its twelve rows end at about 0.36, above the preview, which
  // starts at 0.40.
  void makeInbox(Session& session) {
    Random& r = session.random;
    for (int i = 0; i < 12; ++i) {
      std::string row = session.words.name(r) + "\t" + session.words.sentence(r, static_cast<int>(r.between(2, 7))) +
                        "\t" + std::to_string(r.between(1, 28)) + " May";
      int id = session.texts.intern(std::move(row));
      chrome_.push_back({id, {0.2, kTop + kRowHeight * i, widthOf(session, id, 0.2), kBoxHeight}});
    }
  }

  // Replaces the whole preview with a newly made message and returns to its top. The texts of the
  // earlier message remain in the table for the screens that showed them.
  void selectMessage(Session& session, int message) {
    Random& r = session.random;
    selected_ = message;
    rows_.clear();
    offset_ = 0;
    session.addSingle(rows_, "Subject: " + session.words.sentence(r, static_cast<int>(r.between(2, 8))));
    session.addSingle(rows_, "From: " + session.words.name(r) + " <" + session.words.word(r) + "@example.org>");
    for (auto n = r.between(1, 4); n > 0; --n)
      session.addBlock(rows_, session.words.paragraph(r, static_cast<int>(r.between(10, 60))), 80);
  }

  Kind kind_;
  std::int64_t context_;
  double left_ = 0.2;
  Rect window_;
  std::vector<Placed> chrome_;
  std::vector<Row> rows_;
  std::size_t offset_ = 0;
  int selected_ = 0;
};

// The whole recording as screens and frame times.
struct Timeline {
  std::vector<Screen> screens;
  std::vector<double> times;  // one per frame
};

// Makes at least one window, then one Screen per round with its frame times starting at `start`.
// The first screen is neither stepped nor cut, so it shows window 0 as it was filled.
Timeline makeTimeline(Session& session, int screens, double start) {
  Random& r = session.random;
  std::vector<App> apps;
  for (auto n = r.between(1, 3); n > 0; --n) {
    auto kind = static_cast<Kind>(r.below(4));
    // The tens of the context id give the kind: kind 2 with a draw of 3 becomes 23. Two windows of
    // one kind can share an id.
    apps.emplace_back(kind, session, static_cast<std::int64_t>(kind) * 10 + r.between(1, 5));
  }
  Timeline timeline;
  std::size_t front = 0;
  double time = start;
  for (int s = 0; s < screens; ++s) {
    Screen screen;
    if (s > 0 && apps.size() > 1 && r.chance(0.12)) {
      // Skips ahead by at least one and by less than a full round, so the front window really
      // changes: with three windows and front 2, the result is 0 or 1. The window is not stepped
      // and comes back as it was left.
      front = (front + 1 + r.below(apps.size() - 1)) % apps.size();
      screen.cut = true;
    } else if (s > 0) {
      apps[front].step(session);
    }
    apps[front].show(session, screen.boxes);
    if (r.chance(0.03)) {
      int note =
          session.texts.intern("New message from " + session.words.name(r) + "\n" + session.words.sentence(r, 6));
      // The note is added to this screen and not to the window, so it is gone on the next screen
      // unless drawn anew.
      screen.boxes.push_back({note, {0.7, 0.05, 0.25, 0.04}});
    }
    screen.context = apps[front].context();
    screen.window = apps[front].window();
    screen.frames = static_cast<int>(r.chance(0.5) ? r.between(1, 3) : r.between(3, 10));
    for (int f = 0; f < screen.frames; ++f) {
      timeline.times.push_back(time);
      // Ordinary steps take 1 to 3 seconds and pauses 30 or more, so kMaxGap at 25 tells them
      // apart. A pause can fall between two frames of one screen.
      time += r.chance(0.02) ? static_cast<double>(r.between(30, 300)) : 1.0 + 2.0 * r.unit();
    }
    timeline.screens.push_back(std::move(screen));
  }
  return timeline;
}

void addFrames(Recording& recording, const Timeline& timeline) {
  std::size_t f = 0;
  for (const Screen& screen : timeline.screens) {
    for (int i = 0; i < screen.frames; ++i, ++f) {
      Frame& frame = recording.addFrame(timeline.times[f]);
      // Just the first frame of a cut screen is marked; the frames after it continue the same
      // window.
      frame.link = screen.cut && i == 0 ? 1 : 0;
      frame.stamp = static_cast<std::int64_t>(f) + 1;
      frame.contextId = screen.context;
      frame.window = screen.window;
    }
  }
}

// The sealed form: each distinct text is a line; a sighting lasts while its
// text stays in the same box from frame to frame, and ends with the front
// window changing or a pause in recording. Returns each line's text id.
std::vector<int> placeLines(Recording& recording, const Timeline& timeline, const TextTable& texts) {
  // Maps a text id to its line, -1 while it has none; textOf is the reverse. The recording must
  // start without lines, as textOf is indexed by line number.
  std::vector<int> lineOf(texts.entries.size(), -1);
  std::vector<int> textOf;
  // (text, x, y) -> (line, sighting) of the sightings still going on.
  std::unordered_map<std::uint64_t, std::pair<int, int>> active, next;
  std::size_t f = 0;
  for (const Screen& screen : timeline.screens) {
    for (int i = 0; i < screen.frames; ++i, ++f) {
      bool broken = (screen.cut && i == 0) || (f > 0 && timeline.times[f] - timeline.times[f - 1] > kMaxGap);
      // Within a screen nothing moves, so every active sighting simply grows by a frame. After a
      // pause the boxes are gone through again even though the screen is the same.
      if (i > 0 && !broken) {
        for (auto& [key, at] : active) recording.lines[at.first].sightings[at.second].n += 1;
        continue;
      }
      next.clear();
      for (const Placed& placed : screen.boxes) {
        Box box = boxOf(placed.rect);
        // Packs the text id above 16 bits each for x and y, so both coordinates must fit in 16
        // bits. A text that moves gets another key, and with it a new sighting.
        std::uint64_t key = (static_cast<std::uint64_t>(placed.text) << 32) | (std::uint64_t{box.x} << 16) | box.y;
        // A box that was there in the frame before carries its sighting over into `next`. If three
        // frames are followed by a two-frame screen with the box unmoved, the result is one
        // sighting of five frames.
        if (auto it = active.find(key); !broken && it != active.end()) {
          recording.lines[it->second.first].sightings[it->second.second].n += 1;
          next.emplace(key, it->second);
          continue;
        }
        if (lineOf[placed.text] < 0) {
          lineOf[placed.text] = static_cast<int>(recording.lines.size());
          recording.addLine(texts.entries[placed.text].text);
          textOf.push_back(placed.text);
        }
        Line& line = recording.lines[lineOf[placed.text]];
        line.sightings.push_back({static_cast<std::int64_t>(f), 1, box});
        // Stored as indexes and not pointers, because both the lines and their sightings are
        // vectors that can reallocate as they grow.
        next.emplace(key, std::pair{lineOf[placed.text], static_cast<int>(line.sightings.size()) - 1});
      }
      // Sightings not carried into `next` end here: they are no longer active and their frame
      // count stays as it is.
      std::swap(active, next);
    }
  }
  return textOf;
}

// A line reads on from the line before when both come from one block, in order.
void markBlocks(Recording& recording, const std::vector<int>& textOf, const TextTable& texts) {
  for (std::size_t i = 1; i < recording.lines.size(); ++i) {
    const auto& a = texts.entries[textOf[i - 1]];
    const auto& b = texts.entries[textOf[i]];
    // Compares neighbours in order of first appearance. If rows 2 and 3 of a block were seen
    // before rows 0 and 1, then 3 and 1 read on, but 2 does not.
    recording.lines[i].readsOn = b.block >= 0 && b.block == a.block && b.position == a.position + 1;
  }
}

void addLines(Recording& recording, const Timeline& timeline, const TextTable& texts, Random& random) {
  markBlocks(recording, placeLines(recording, timeline, texts), texts);
  // Some lines are kept without any sighting, as a recorder keeps lines
  // whose sightings it dropped.
  for (Line& line : recording.lines) {
    // Done after placement, which reaches sightings by index, and after the block marks, which
    // remain on an emptied line.
    if (random.chance(0.01)) line.sightings.clear();
  }
}

// The open form: every frame's boxes as recognised. Recognition puts a box
// a little off now and then (within what placement tolerates) and keeps it
// while the screen stays; a few frames have no text read yet.
void addBoxes(Recording& recording, const Timeline& timeline, const TextTable& texts, Random& random) {
  std::size_t f = 0;
  for (const Screen& screen : timeline.screens) {
    std::vector<TextBox> boxes;
    for (const Placed& placed : screen.boxes) {
      Rect rect = placed.rect;
      if (random.chance(0.2)) {
        // Moves the box by at most 0.0008 either way on each axis, about a thirtieth of a row, so
        // it cannot be taken for a neighbouring row.
        rect.x += 0.0016 * (random.unit() - 0.5);
        rect.y += 0.0016 * (random.unit() - 0.5);
      }
      boxes.push_back({texts.entries[placed.text].text, rect});
    }
    for (int i = 0; i < screen.frames; ++i, ++f) {
      // A skipped frame keeps its time and context from addFrames and just has no boxes.
      if (!random.chance(0.03)) recording.frames[f].boxes = boxes;
    }
  }
}

}  // namespace

Synthetic::Synthetic(std::uint64_t seed) : Synthetic(seed, Options{}) {}

Synthetic::Synthetic(std::uint64_t seed, Options options) : seed_(seed), options_(options) {}

// Depends on the seed, options, id, start and form alone: each call builds its own Session and
// changes no member. The start shifts the frame times without affecting the draws.
Recording Synthetic::recording(std::int64_t id, double start, bool sealed) const {
  Session session{Random(seed_, static_cast<std::uint64_t>(id)), vocabulary_, {}, 0};
  // Draws around the configured count, from 20 to 60 for the default of 40. The lower limit keeps
  // a setting of 0 or 1 from giving a recording without screens.
  int screens = std::max(1, static_cast<int>(session.random.between(options_.screens / 2, options_.screens * 3 / 2)));
  Timeline timeline = makeTimeline(session, screens, start);
  Recording recording;
  recording.id = id;
  recording.sealed = sealed;
  addFrames(recording, timeline);
  // The form's own draws come from a stream of their own, so that the
  // content is the same whichever form is asked for.
  Random form(seed_ ^ 0x5EA1ED, static_cast<std::uint64_t>(id));
  if (sealed) {
    addLines(recording, timeline, session.texts, form);
  } else {
    addBoxes(recording, timeline, session.texts, form);
  }
  return recording;
}

}  // namespace recorder
