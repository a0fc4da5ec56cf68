#include "heapsettings.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void applyHeapSettings()
{
#ifdef __GLIBC__
    // The software GL driver renews a streaming buffer of about 1 MB every
    // minute or so. glibc raises its mmap threshold after the first large
    // block is freed, so these buffers would then come from the main heap,
    // where small allocations settle in the freed space and the heap grows by
    // a megabyte at a time. A fixed threshold keeps large blocks in their own
    // mappings, which go back to the system when they are freed. (Nothing is
    // allocated per frame, so this costs no system calls while the saver
    // runs.)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
