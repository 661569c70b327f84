/* A slow folder for the soak: fsync, fdatasync and syncfs of a file or
 * folder under SLOW_SYNC_DIR (every descriptor when it is unset) take
 * SLOW_SYNC_MS longer (30 ms by default), as a USB stick or a network
 * share does.
 *
 *   cc -O2 -shared -fPIC -o slowsync.so slowsync.c -ldl
 *   LD_PRELOAD=./slowsync.so SLOW_SYNC_DIR=/tmp/x/Shots program */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int slowed(int fd) {
    const char *dir = getenv("SLOW_SYNC_DIR");
    if (!dir || !*dir) return 1;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) return 0;
    path[n] = 0;
    size_t len = strlen(dir);
    return strncmp(path, dir, len) == 0 && (path[len] == 0 || path[len] == '/');
}

static void pause_for_sync(int fd) {
    if (!slowed(fd)) return;
    const char *ms = getenv("SLOW_SYNC_MS");
    long wait = ms ? atol(ms) : 30;
    struct timespec t = {wait / 1000, (wait % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    pause_for_sync(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    pause_for_sync(fd);
    return real(fd);
}

int syncfs(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
    pause_for_sync(fd);
    return real(fd);
}
