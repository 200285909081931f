/*
 * Hands the command line to AgentCommand::sql, after reserveHugePageHeap in KESTRIN_JEMALLOC
 * builds.
 */
#include "console/AgentCommand.h"

#ifdef KESTRIN_JEMALLOC
#include "console/HugePageHeap.h"
#endif

int main(int argc, char** argv) {
#ifdef KESTRIN_JEMALLOC
  reserveHugePageHeap();
#endif
  AgentCommand::sql(argc, argv);
}
