/* Stands in for setenv, unsetenv and putenv, loaded with LD_PRELOAD, and
 * reports on stderr each call made while the process has more than one
 * thread: glibc's getenv takes no lock, so a change of the environment
 * racing a read of it on another thread is undefined. The call itself is
 * made as usual. */

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int threads(void)
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    const struct dirent *entry;
    while ((entry = readdir(tasks)))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

static void report(const char *call, const char *name)
{
    const int count = threads();
    if (count <= 1)
        return;
    char line[512];
    const int length = snprintf(line, sizeof line, "envstandin: %s(%.*s) with %d threads\n",
                                call, (int)strcspn(name, "="), name, count);
    if (length > 0 && write(2, line, (size_t)length) < 0)
        return;
}

int setenv(const char *name, const char *value, int overwrite)
{
    static int (*next)(const char *, const char *, int);
    if (!next)
        next = (int (*)(const char *, const char *, int))dlsym(RTLD_NEXT, "setenv");
    report("setenv", name);
    return next(name, value, overwrite);
}

int unsetenv(const char *name)
{
    static int (*next)(const char *);
    if (!next)
        next = (int (*)(const char *))dlsym(RTLD_NEXT, "unsetenv");
    report("unsetenv", name);
    return next(name);
}

int putenv(char *string)
{
    static int (*next)(char *);
    if (!next)
        next = (int (*)(char *))dlsym(RTLD_NEXT, "putenv");
    report("putenv", string);
    return next(string);
}
