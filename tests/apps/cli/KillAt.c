/* A power cord pulled at a chosen moment, for the production soak.
 *
 * Loaded into a program with LD_PRELOAD, it kills the program with SIGKILL
 * at the Nth call of one file operation on a file whose path contains a
 * given text, just before or just after the call:
 *
 *   ISPTOOL_KILL_AT=<write|fsync|rename|fflush>:<path text>:<N>:<before|after>
 *
 * e.g. "rename:fw.INI:1:before" dies before the first rename onto the
 * rolling-code file. Without the variable it changes nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char op[16];
static char text[256];
static long target;
static int after;
static long calls;
static int state; /* 0 unread, 1 armed, 2 off */

static void arm(void) {
    if (state) return;
    state = 2;
    const char* when_to_kill = getenv("ISPTOOL_KILL_AT");
    char when[16];
    if (when_to_kill && sscanf(when_to_kill, "%15[^:]:%255[^:]:%ld:%15s", op, text, &target, when) == 4 && target > 0) {
        after = strcmp(when, "after") == 0;
        state = 1;
    }
}

static int pathMatches(const char* path) { return path && strstr(path, text) != NULL; }

static int fdMatches(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return pathMatches(path);
}

/* 1 when this call is the one to die at; `matches` is asked only when the
 * operation is the one to count. */
static int hits(const char* name, int (*matches)(const void*), const void* arg) {
    arm();
    if (state != 1 || strcmp(op, name) != 0 || !matches(arg)) return 0;
    return __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST) == target;
}

static int fdArg(const void* fd) { return fdMatches(*(const int*)fd); }
static int pathArg(const void* path) { return pathMatches((const char*)path); }
static int fileArg(const void* f) { return f && fdMatches(fileno((FILE*)f)); }

static void die(void) { kill(getpid(), SIGKILL); }

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

ssize_t write(int fd, const void* buf, size_t count) {
    const int hit = hits("write", fdArg, &fd);
    if (hit && !after) die();
    const ssize_t r = NEXT(ssize_t (*)(int, const void*, size_t), "write")(fd, buf, count);
    if (hit) die();
    return r;
}

int fsync(int fd) {
    const int hit = hits("fsync", fdArg, &fd);
    if (hit && !after) die();
    const int r = NEXT(int (*)(int), "fsync")(fd);
    if (hit) die();
    return r;
}

int rename(const char* from, const char* to) {
    const int hit = hits("rename", pathArg, to);
    if (hit && !after) die();
    const int r = NEXT(int (*)(const char*, const char*), "rename")(from, to);
    if (hit) die();
    return r;
}

int fflush(FILE* f) {
    const int hit = hits("fflush", fileArg, f);
    if (hit && !after) die();
    const int r = NEXT(int (*)(FILE*), "fflush")(f);
    if (hit) die();
    return r;
}
