#pragma once

// Gives jemalloc's arena one reserved stretch of address space, aligned to
// huge pages, to take its memory from; where it can't be reserved, nothing
// changes. Called once, first thing in main().
void reserveHugePageHeap();
