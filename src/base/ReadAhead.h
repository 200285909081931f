// Database files read in large pieces.
//
// SQLite reads a database one page (4 KB) at a time, one system call each.
// Reading an open recording's rows walks a table whose pages lie one after the
// other in the file, so a statement makes thousands of such calls; on a
// virtual machine each is dear. `readAheadVfs()` names a VFS that wraps the
// default one and, when a read continues where the last one ended, fetches a
// window of the file ahead of it in one call and serves the next pages from
// it. A read elsewhere is passed through unchanged.
//
// Why the copy stays true: a window is only kept while the connection's read
// transaction lasts. Every lock call on the file or its WAL index (the start
// and the end of a read, in either journal mode) throws it away. While a read
// lasts, SQLite's own locking keeps every page it reads from the database
// file unchanged: a writer in rollback mode needs the lock a reader blocks,
// and a WAL checkpoint never copies into the file a page that a reader still
// reads from the file.
//
// Only main database files are wrapped this way; journals, WAL files and
// temporary files go straight to the default VFS.
#pragma once

namespace sql {

// The VFS's name, registered (not as the default) on the first call. Thread
// safe. Null when registration failed; SQLite then uses its default.
const char* readAheadVfs();

}  // namespace sql
