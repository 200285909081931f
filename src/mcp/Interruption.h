// Interruption: one switch that stops every SQLite statement of this process
// at its next look, on every connection the process opens: the handle's, the
// Search's workers' and the helpers' that read open recordings. Much of a
// statement's work runs on those other connections (the line search across
// parts, the reading of open recordings), where sqlite3_interrupt() on the
// handle's connection doesn't reach.
//
// The switch is a progress handler installed on each new connection through
// SQLite's automatic extensions; while it is on, every statement running or
// started fails with SQLITE_INTERRUPT. Work between two looks that never
// enters SQLite (decoding a batch of recordings) runs to its end.
#pragma once

namespace Interruption {

// Installs the check on every connection opened from now on. Once, before
// the index is opened; false when SQLite refused it.
bool install();

// Turns the switch on or off; from any thread.
void stop();
void resume();

}  // namespace Interruption
