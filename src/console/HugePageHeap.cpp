// KestrinQuery's heap, when it is linked with jemalloc: memory backed by
// transparent huge pages, taken from one reserved stretch of address space.
//
// A statement over open recordings, or one with a large answer, touches tens
// or hundreds of megabytes of fresh memory once. Taken a 4 KB page fault at a
// time, that was a large part of the run (on some virtual machines each fault
// costs microseconds). The kernel backs a 2 MB-aligned range with one huge
// page only when the whole range lies inside one mapping that asked for huge
// pages. jemalloc's own mappings grow in sizes of 2.5, 3, 3.5, 5 MB… placed
// wherever mmap puts them, so most of their memory missed that and was
// faulted in 4 KB at a time. Here the arena takes its memory instead from one
// mapping, aligned to 2 MB and reserved once (address space only: no memory
// is committed until it is touched), handed out in order, so nearly every
// range it touches is a whole huge page.
#include "console/HugePageHeap.h"

#include <jemalloc/jemalloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>

extern "C" {
// Read by jemalloc when the process starts. Memory that comes the usual way
// asks for huge pages too (thp:always), where the kernel allows them; where
// it does not, that is a no-op. One arena for all threads: the few worker
// threads allocate little that their caches don't absorb, and every arena
// would start huge pages of its own, each zeroed whole however little of it
// is used. No separate arena for very large requests (oversize_threshold:0),
// so that those come from the reservation too.
const char* malloc_conf = "thp:always,metadata_thp:disabled,narenas:1,oversize_threshold:0";
}

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Address space only; a statement that outgrows it gets the rest of its
// memory the usual way.
constexpr std::uintptr_t kReservation = std::uintptr_t{16} << 30;

// `address` rounded up to a multiple of `alignment`, a power of two; below
// `address` when that wraps around.
std::uintptr_t alignedUp(std::uintptr_t address, std::uintptr_t alignment) {
  return (address + alignment - 1) & ~(alignment - 1);
}

extent_hooks_t* usual = nullptr;  // jemalloc's own hooks
extent_hooks_t withReservation;
std::atomic<std::uintptr_t> unused{0};  // the start of the reservation not yet handed out
std::uintptr_t reservationEnd = 0;

// jemalloc's request for a new extent: from the reservation while it lasts
// (never handed out before, so zeroed and committed), else the usual way. An
// extent wanted at a given address (growing one in place) is left to the
// usual hook too.
void* allocate(extent_hooks_t*, void* at, std::size_t size, std::size_t alignment, bool* zero, bool* commit,
               unsigned arena) {
  if (at == nullptr) {
    std::uintptr_t start = unused.load(std::memory_order_relaxed);
    for (;;) {
      std::uintptr_t aligned = alignedUp(start, alignment);
      if (aligned < start || aligned > reservationEnd || reservationEnd - aligned < size) break;
      if (unused.compare_exchange_weak(start, aligned + size, std::memory_order_relaxed)) {
        *zero = true;
        *commit = true;
        return reinterpret_cast<void*>(aligned);
      }
    }
  }
  return usual->alloc(usual, at, size, alignment, zero, commit, arena);
}

}  // namespace

void reserveHugePageHeap() {
  // Where address space is limited or not overcommitted, the reservation
  // fails and the heap works as it did.
  void* mapping = mmap(nullptr, kReservation + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return;
  std::uintptr_t start = alignedUp(reinterpret_cast<std::uintptr_t>(mapping), kHugePage);
  madvise(reinterpret_cast<void*>(start), kReservation, MADV_HUGEPAGE);  // only advice

  std::size_t length = sizeof(usual);
  if (mallctl("arena.0.extent_hooks", &usual, &length, nullptr, 0) != 0 || usual == nullptr) {
    munmap(mapping, kReservation + kHugePage);
    return;
  }
  unused.store(start);
  reservationEnd = start + kReservation;
  // The usual hooks for everything else: they work on any mapped memory, the
  // extents made before this among it.
  withReservation = *usual;
  withReservation.alloc = allocate;
  extent_hooks_t* hooks = &withReservation;
  mallctl("arena.0.extent_hooks", nullptr, nullptr, &hooks, sizeof(hooks));
}
