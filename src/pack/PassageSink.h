// PassageSink: where the `passage_each` auxiliary function delivers each
// matching passage row. One sink per connection, registered as the
// function's user data; `each` is set only while one passage statement is
// being stepped, and only on that statement's thread.
#pragma once

#include <sqlite3.h>

#include <functional>

namespace pack {

struct PassageSink {
  // Takes the engine's extension-function table and the row's context.
  using Each = std::function<void(const Fts5ExtensionApi*, Fts5Context*)>;

  Each each;
};

}  // namespace pack
