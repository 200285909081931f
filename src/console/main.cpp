#include "console/AgentCommand.h"

#ifdef KESTRIN_JEMALLOC
// Read by jemalloc when the process starts: back the heap, and jemalloc's own
// bookkeeping, with transparent huge pages where the kernel allows them
// (where it does not, this is a no-op).
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:always";
}
#endif

int main(int argc, char** argv) { AgentCommand::sql(argc, argv); }
