// The `screen_text` module record, registered by the handle with the handle
// itself as client data.
#pragma once

#include <sqlite3.h>

namespace ScreenTextTable {

// Built once for the process.
const sqlite3_module& module();

}  // namespace ScreenTextTable
