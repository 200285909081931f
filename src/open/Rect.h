// Rect: a rectangle on screen as fractions of the screen's width and height,
// the form in which open recordings keep their boxes (sealed recordings keep
// box coordinates instead). A plain value; any thread.
#pragma once

namespace open_recordings {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

}  // namespace open_recordings
