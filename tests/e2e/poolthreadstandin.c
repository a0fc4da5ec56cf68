/* Stands in for pthread_create, loaded with LD_PRELOAD, and refuses it for
 * the threads of thread pools: as when the system's thread limit is reached
 * or memory is short, the toolkit's pool then only prints "QThread::start:
 * Thread creation error" and its tryStart() still reports success. Every
 * other thread (the toolkit's own, the GL driver's) is created as usual.
 *
 * ZZVELMORA_TEST_POOL_REFUSALS, if set, is how many pool threads are
 * refused before the rest are created as usual; unset, all are refused.
 *
 * ZZVELMORA_TEST_PROCESSORS, if set, is how many processors sysconf()
 * reports online, which is what the toolkit's ideal thread count reads on
 * Linux (it does not look at the processor affinity). */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*CreateFunction)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
typedef long (*SysconfFunction)(int);

static CreateFunction next;

__attribute__((constructor)) static void findNext(void)
{
    next = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
}

/* Called by libraries' constructors too, which may run before this one's. */
long sysconf(int name)
{
    static SysconfFunction nextSysconf;
    const char *processors = getenv("ZZVELMORA_TEST_PROCESSORS");
    if (name == _SC_NPROCESSORS_ONLN && processors && *processors)
        return atol(processors);
    if (!nextSysconf)
        nextSysconf = (SysconfFunction)dlsym(RTLD_NEXT, "sysconf");
    return nextSysconf(name);
}

/* Whether a pool asks for the thread: QThreadPool::tryStart() or start()
 * is then among the callers, a few frames up. */
static int calledByAPool(void)
{
    void *frames[12];
    const int count = backtrace(frames, 12);
    for (int i = 1; i < count; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname
            && strstr(info.dli_sname, "QThreadPool"))
            return 1;
    }
    return 0;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                   void *(*start)(void *), void *argument)
{
    static int refused;
    if (calledByAPool()) {
        const char *limit = getenv("ZZVELMORA_TEST_POOL_REFUSALS");
        /* Pools start their threads on the GUI thread only, so the count
         * needs no lock. */
        if (!limit || !*limit || refused < atoi(limit)) {
            ++refused;
            return EAGAIN;
        }
    }
    return next(thread, attributes, start, argument);
}
