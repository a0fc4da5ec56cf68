#ifndef HEAPSETTINGS_H
#define HEAPSETTINGS_H

// Sets up the C library's allocator the way the program runs with; main()
// calls it first thing, and the benchmarks do too, so that they measure
// what the program does.
void applyHeapSettings();

#endif // HEAPSETTINGS_H
