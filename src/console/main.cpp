#include "console/AgentCommand.h"

#ifdef KESTRIN_JEMALLOC
// Read by jemalloc when the process starts: back the heap with transparent
// huge pages where the kernel allows them (where it does not, this is a
// no-op). One arena for all threads: the few worker threads allocate little
// that their caches don't absorb, and every arena would start huge pages of
// its own, each zeroed whole however little of it is used.
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:disabled,narenas:1";
}
#endif

int main(int argc, char** argv) { AgentCommand::sql(argc, argv); }
