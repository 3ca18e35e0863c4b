/* An LD_PRELOAD library that makes one file-system call of the program fail,
 * for the fault-injection test. It wraps every libc name through which the
 * program (and Qt under it) reaches the files, and counts only the calls
 * whose path or descriptor lies below one folder, so that the count does not
 * depend on what Qt reads at start-up. Driven by the environment:
 *
 *   TALTROVE_FAULT_ROOT    the folder whose calls count (absolute, no links)
 *   TALTROVE_FAULT_KIND    which kind of call to fail ("openat", "fsync", ...)
 *   TALTROVE_FAULT_N       which call of that kind, from 1
 *   TALTROVE_FAULT_ERROR   an errno number; "short" for a transfer of half the
 *                          bytes asked; "kill" for SIGKILL before the call
 *   TALTROVE_FAULT_COUNTS  a file that receives, at exit, one line per kind:
 *                          "kind count"
 *   TALTROVE_FAULT_RECORD  a file that receives, in order, one line per call
 *                          that changed something below the root or synced
 *                          it, and FILE.data the bytes written (see record*
 *                          below for the lines)
 *
 * Every name of one call (open, open64, __open_2, ...) counts as one kind.
 * A call that is not failed goes to the next definition of its name, so the
 * program sees libc's own behaviour. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* Declared by <fcntl.h> only when the program is built with fortification. */
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
int __openat64_2(int dirfd, const char *path, int flags);

enum Kind {
    K_OPEN, K_OPENAT, K_FSTATAT, K_FSTAT, K_STATX, K_FACCESSAT, K_MKDIRAT, K_LINKAT, K_RENAMEAT,
    K_UNLINKAT, K_COPY_FILE_RANGE, K_READ, K_PREAD, K_WRITE, K_FSYNC, K_SYNC_FILE_RANGE, K_FCHMOD,
    K_FCHOWN, K_FDOPENDIR, K_OPENDIR, K_READDIR, K_LSEEK, K_FTRUNCATE, K_CLOSE, K_COUNT
};

static const char *const kindNames[K_COUNT] = {
    "open", "openat", "fstatat", "fstat", "statx", "faccessat", "mkdirat", "linkat", "renameat",
    "unlinkat", "copy_file_range", "read", "pread", "write", "fsync", "sync_file_range", "fchmod",
    "fchown", "fdopendir", "opendir", "readdir", "lseek", "ftruncate", "close"};

enum Action { A_NONE, A_ERRNO, A_SHORT, A_KILL };

static char root[PATH_MAX];
static size_t rootLength;
static int faultKind = -1;
static long faultN;
static int faultError;
static enum Action faultAction = A_NONE;
static const char *countsFile;
static long counts[K_COUNT];
static int ready;
static int recordFd = -1;
static int recordDataFd = -1;
static long long recordDataSize;
static pthread_mutex_t recordLock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((constructor)) static void setUp(void)
{
    const char *r = getenv("TALTROVE_FAULT_ROOT");
    if (!r || !*r || strlen(r) >= sizeof root - 1)
        return;
    strcpy(root, r);
    rootLength = strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/')
        root[--rootLength] = 0;
    countsFile = getenv("TALTROVE_FAULT_COUNTS");
    const char *kind = getenv("TALTROVE_FAULT_KIND");
    const char *n = getenv("TALTROVE_FAULT_N");
    const char *error = getenv("TALTROVE_FAULT_ERROR");
    if (kind && n && error) {
        for (int k = 0; k < K_COUNT; ++k) {
            if (strcmp(kind, kindNames[k]) == 0)
                faultKind = k;
        }
        faultN = atol(n);
        if (strcmp(error, "kill") == 0) {
            faultAction = A_KILL;
        } else if (strcmp(error, "short") == 0) {
            faultAction = A_SHORT;
        } else {
            faultAction = A_ERRNO;
            faultError = atoi(error);
        }
    }
    const char *record = getenv("TALTROVE_FAULT_RECORD");
    if (record && *record && strlen(record) < PATH_MAX - 8) {
        char data[PATH_MAX];
        snprintf(data, sizeof data, "%s.data", record);
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC;
        recordFd = (int)syscall(SYS_openat, AT_FDCWD, record, flags, 0644);
        recordDataFd = (int)syscall(SYS_openat, AT_FDCWD, data, flags, 0644);
    }
    ready = 1;
}

/* Written with raw system calls, so that the shim never counts itself. */
__attribute__((destructor)) static void tearDown(void)
{
    if (!ready || !countsFile)
        return;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, countsFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[96];
    for (int k = 0; k < K_COUNT; ++k) {
        const int length = snprintf(line, sizeof line, "%s %ld\n", kindNames[k], __atomic_load_n(&counts[k], __ATOMIC_SEQ_CST));
        syscall(SYS_write, fd, line, (size_t)length);
    }
    syscall(SYS_close, fd);
}

static int underRoot(const char *path)
{
    return strncmp(path, root, rootLength) == 0 && (path[rootLength] == '/' || path[rootLength] == 0);
}

/* The path a descriptor stands for; false when it has none. */
static int fdPath(int fd, char *buffer, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = syscall(SYS_readlinkat, AT_FDCWD, link, buffer, size - 1);
    if (length <= 0)
        return 0;
    buffer[length] = 0;
    return 1;
}

/* Looking leaves errno as it was: the program may read it after a call
 * that worked. */
static int fdUnderRoot(int fd)
{
    const int saved = errno;
    char path[PATH_MAX];
    const int under = ready && fd >= 0 && fdPath(fd, path, sizeof path) && underRoot(path);
    errno = saved;
    return under;
}

static int atUnderRootLooking(int dirfd, const char *path)
{
    if (!ready || !path)
        return 0;
    if (path[0] == '/')
        return underRoot(path);
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (syscall(SYS_getcwd, base, sizeof base) <= 0)
            return 0;
    } else if (!fdPath(dirfd, base, sizeof base)) {
        return 0;
    }
    /* An empty path names the descriptor itself (AT_EMPTY_PATH). */
    return underRoot(base);
}

static int atUnderRoot(int dirfd, const char *path)
{
    const int saved = errno;
    const int under = atUnderRootLooking(dirfd, path);
    errno = saved;
    return under;
}

/* Counts a call of `kind` that touches the root; the action to take. */
static enum Action hit(enum Kind kind, int touches)
{
    if (!ready || !touches)
        return A_NONE;
    const long n = __atomic_add_fetch(&counts[kind], 1, __ATOMIC_SEQ_CST);
    if ((int)kind != faultKind || n != faultN)
        return A_NONE;
    if (faultAction == A_KILL)
        kill(getpid(), SIGKILL);
    return faultAction;
}

/* The recording. Every file and folder is named by its inode number (one
 * file system below the root), every name in hex. The lines:
 *   mkdir DIR NAME INODE        a folder made
 *   create DIR NAME INODE       a file made with a name (O_CREAT)
 *   tmpfile INODE               a file made without one (O_TMPFILE)
 *   truncate INODE LENGTH
 *   write INODE OFFSET LENGTH AT  LENGTH bytes at OFFSET, found at AT in
 *                               the data file (write, copy_file_range)
 *   link DIR NAME INODE         a new name for a file
 *   rename DIR NAME DIR NAME INODE
 *   unlink DIR NAME
 *   fsync INODE                 fsync or fdatasync of a file or a folder
 * Only calls that worked are recorded, right after they returned, with raw
 * system calls so that nothing is counted or recorded twice. */
static int recording(void)
{
    return recordFd >= 0 && recordDataFd >= 0;
}

static int inodeOf(int dirfd, const char *path, int flags, unsigned long long *inode)
{
    struct stat st;
    if (syscall(SYS_newfstatat, dirfd, path, &st, flags) != 0)
        return 0;
    *inode = (unsigned long long)st.st_ino;
    return 1;
}

static int fdInode(int fd, unsigned long long *inode)
{
    return inodeOf(fd, "", AT_EMPTY_PATH, inode);
}

/* The folder that holds `path` (relative to dirfd) and the last name. */
static int parentOf(int dirfd, const char *path, unsigned long long *folder, const char **name)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        *name = path;
        return dirfd == AT_FDCWD ? inodeOf(AT_FDCWD, ".", 0, folder) : fdInode(dirfd, folder);
    }
    *name = slash + 1;
    char parent[PATH_MAX];
    const size_t length = slash == path ? 1 : (size_t)(slash - path);
    if (length >= sizeof parent)
        return 0;
    memcpy(parent, path, length);
    parent[length] = 0;
    return inodeOf(dirfd, parent, 0, folder);
}

static void appendHex(char **out, const char *text)
{
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
        *(*out)++ = digits[*c >> 4];
        *(*out)++ = digits[*c & 15];
    }
}

/* One line; in `format`, %s takes a name, written in hex, %w a word and
 * %u a number. */
static void recordLine(const char *format, ...)
{
    char line[4 * PATH_MAX + 256];
    char *out = line;
    va_list arguments;
    va_start(arguments, format);
    for (const char *f = format; *f; ++f) {
        if (f[0] == '%' && f[1] == 's') {
            appendHex(&out, va_arg(arguments, const char *));
            ++f;
        } else if (f[0] == '%' && f[1] == 'w') {
            const char *word = va_arg(arguments, const char *);
            out = stpcpy(out, word);
            ++f;
        } else if (f[0] == '%' && f[1] == 'u') {
            out += sprintf(out, "%llu", va_arg(arguments, unsigned long long));
            ++f;
        } else {
            *out++ = *f;
        }
    }
    va_end(arguments);
    *out++ = '\n';
    syscall(SYS_write, recordFd, line, (size_t)(out - line));
}

static void recordEntry(const char *what, int dirfd, const char *path)
{
    unsigned long long folder, inode;
    const char *name;
    if (parentOf(dirfd, path, &folder, &name) && inodeOf(dirfd, path, AT_SYMLINK_NOFOLLOW, &inode))
        recordLine("%w %u %s %u", what, folder, name, inode);
}

/* After an open that worked: what it made or emptied. */
static void recordOpen(int dirfd, const char *path, int flags, int existed, int fd)
{
    if (fd < 0 || !recording() || !atUnderRoot(dirfd, path))
        return;
    const int saved = errno;
    unsigned long long inode;
    pthread_mutex_lock(&recordLock);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (fdInode(fd, &inode))
            recordLine("tmpfile %u", inode);
    } else if ((flags & O_CREAT) && !existed) {
        recordEntry("create", dirfd, path);
    } else if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY && fdInode(fd, &inode)) {
        recordLine("truncate %u 0", inode);
    }
    pthread_mutex_unlock(&recordLock);
    errno = saved;
}

/* Whether an open may make a file: then whether one was there before. */
static int existedBefore(int dirfd, const char *path, int flags)
{
    unsigned long long inode;
    const int saved = errno;
    const int existed = recording() && (flags & O_CREAT) && inodeOf(dirfd, path, AT_SYMLINK_NOFOLLOW, &inode);
    errno = saved;
    return existed;
}

/* `length` bytes written at `offset` of the file open as `fd`; the bytes
 * are at `bytes`, or read back from `from` at `fromOffset`. */
static void recordWrite(int fd, long long offset, long long length, const void *bytes, int from, long long fromOffset)
{
    if (length <= 0 || !recording() || !fdUnderRoot(fd))
        return;
    const int saved = errno;
    unsigned long long inode;
    void *copy = NULL;
    if (!bytes) {
        copy = malloc((size_t)length);
        if (!copy || syscall(SYS_pread64, from, copy, (size_t)length, fromOffset) != length) {
            free(copy);
            recordLine("unreadable");
            errno = saved;
            return;
        }
        bytes = copy;
    }
    pthread_mutex_lock(&recordLock);
    if (fdInode(fd, &inode)) {
        recordLine("write %u %u %u %u", inode, (unsigned long long)offset, (unsigned long long)length,
                   (unsigned long long)recordDataSize);
        syscall(SYS_write, recordDataFd, bytes, (size_t)length);
        recordDataSize += length;
    }
    pthread_mutex_unlock(&recordLock);
    free(copy);
    errno = saved;
}

static long long position(int fd)
{
    return (long long)syscall(SYS_lseek, fd, 0, SEEK_CUR);
}

static void recordAt(const char *what, int result, int dirfd, const char *path)
{
    if (result != 0 || !recording() || !atUnderRoot(dirfd, path))
        return;
    const int saved = errno;
    pthread_mutex_lock(&recordLock);
    recordEntry(what, dirfd, path);
    pthread_mutex_unlock(&recordLock);
    errno = saved;
}

static void recordRename(int result, int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                         unsigned long long inode)
{
    if (result != 0 || !recording() || !atUnderRoot(newdirfd, newpath))
        return;
    const int saved = errno;
    unsigned long long from, to;
    const char *oldName, *newName;
    pthread_mutex_lock(&recordLock);
    if (parentOf(olddirfd, oldpath, &from, &oldName) && parentOf(newdirfd, newpath, &to, &newName))
        recordLine("rename %u %s %u %s %u", from, oldName, to, newName, inode);
    pthread_mutex_unlock(&recordLock);
    errno = saved;
}

/* The inode a rename moves, looked up before it moves. */
static unsigned long long renamed(int dirfd, const char *path)
{
    unsigned long long inode = 0;
    const int saved = errno;
    if (recording())
        inodeOf(dirfd, path, AT_SYMLINK_NOFOLLOW, &inode);
    errno = saved;
    return inode;
}

static void recordUnlink(int result, int dirfd, const char *path)
{
    if (result != 0 || !recording() || !atUnderRoot(dirfd, path))
        return;
    const int saved = errno;
    unsigned long long folder;
    const char *name;
    pthread_mutex_lock(&recordLock);
    if (parentOf(dirfd, path, &folder, &name))
        recordLine("unlink %u %s", folder, name);
    pthread_mutex_unlock(&recordLock);
    errno = saved;
}

static void recordSync(int result, int fd)
{
    if (result != 0 || !recording() || !fdUnderRoot(fd))
        return;
    const int saved = errno;
    unsigned long long inode;
    pthread_mutex_lock(&recordLock);
    if (fdInode(fd, &inode))
        recordLine("fsync %u", inode);
    pthread_mutex_unlock(&recordLock);
    errno = saved;
}

static void recordTruncate(int result, int fd, long long length)
{
    if (result != 0 || !recording() || !fdUnderRoot(fd))
        return;
    const int saved = errno;
    unsigned long long inode;
    pthread_mutex_lock(&recordLock);
    if (fdInode(fd, &inode))
        recordLine("truncate %u %u", inode, (unsigned long long)length);
    pthread_mutex_unlock(&recordLock);
    errno = saved;
}

/* The next definition of `name`: libc's own. */
#define REAL(name, unused) \
    static __typeof__(name) *real_##name; \
    if (!real_##name) { \
        void *symbol = dlsym(RTLD_NEXT, #name); \
        memcpy(&real_##name, &symbol, sizeof symbol); \
    }

#define FAIL_UNLESS_SHORT(action, value) \
    do { \
        if ((action) == A_ERRNO) { \
            errno = faultError; \
            return (value); \
        } \
    } while (0)

/* A short transfer: half of what was asked, at least one byte. */
static size_t shortened(enum Action action, size_t count)
{
    return action == A_SHORT && count > 1 ? count / 2 : count;
}

static mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN_LIKE(name) \
    int name(const char *path, int flags, ...) \
    { \
        va_list arguments; \
        va_start(arguments, flags); \
        const mode_t mode = modeOf(flags, arguments); \
        va_end(arguments); \
        REAL(name, int (*)(const char *, int, ...)); \
        FAIL_UNLESS_SHORT(hit(K_OPEN, atUnderRoot(AT_FDCWD, path)), -1); \
        const int existed = existedBefore(AT_FDCWD, path, flags); \
        const int fd = real_##name(path, flags, mode); \
        recordOpen(AT_FDCWD, path, flags, existed, fd); \
        return fd; \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPEN_2(name) \
    int name(const char *path, int flags) \
    { \
        REAL(name, int (*)(const char *, int)); \
        FAIL_UNLESS_SHORT(hit(K_OPEN, atUnderRoot(AT_FDCWD, path)), -1); \
        const int existed = existedBefore(AT_FDCWD, path, flags); \
        const int fd = real_##name(path, flags); \
        recordOpen(AT_FDCWD, path, flags, existed, fd); \
        return fd; \
    }
OPEN_2(__open_2)
OPEN_2(__open64_2)

#define OPENAT_LIKE(name) \
    int name(int dirfd, const char *path, int flags, ...) \
    { \
        va_list arguments; \
        va_start(arguments, flags); \
        const mode_t mode = modeOf(flags, arguments); \
        va_end(arguments); \
        REAL(name, int (*)(int, const char *, int, ...)); \
        FAIL_UNLESS_SHORT(hit(K_OPENAT, atUnderRoot(dirfd, path)), -1); \
        const int existed = existedBefore(dirfd, path, flags); \
        const int fd = real_##name(dirfd, path, flags, mode); \
        recordOpen(dirfd, path, flags, existed, fd); \
        return fd; \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

#define OPENAT_2(name) \
    int name(int dirfd, const char *path, int flags) \
    { \
        REAL(name, int (*)(int, const char *, int)); \
        FAIL_UNLESS_SHORT(hit(K_OPENAT, atUnderRoot(dirfd, path)), -1); \
        const int existed = existedBefore(dirfd, path, flags); \
        const int fd = real_##name(dirfd, path, flags); \
        recordOpen(dirfd, path, flags, existed, fd); \
        return fd; \
    }
OPENAT_2(__openat_2)
OPENAT_2(__openat64_2)

#define STAT_LIKE(name, type) \
    int name(const char *path, struct type *st) \
    { \
        REAL(name, int (*)(const char *, struct type *)); \
        FAIL_UNLESS_SHORT(hit(K_FSTATAT, atUnderRoot(AT_FDCWD, path)), -1); \
        return real_##name(path, st); \
    }
STAT_LIKE(stat, stat)
STAT_LIKE(stat64, stat64)
STAT_LIKE(lstat, stat)
STAT_LIKE(lstat64, stat64)

#define FSTATAT_LIKE(name, type) \
    int name(int dirfd, const char *path, struct type *st, int flags) \
    { \
        REAL(name, int (*)(int, const char *, struct type *, int)); \
        FAIL_UNLESS_SHORT(hit(K_FSTATAT, atUnderRoot(dirfd, path)), -1); \
        return real_##name(dirfd, path, st, flags); \
    }
FSTATAT_LIKE(fstatat, stat)
FSTATAT_LIKE(fstatat64, stat64)

#define FSTAT_LIKE(name, type) \
    int name(int fd, struct type *st) \
    { \
        REAL(name, int (*)(int, struct type *)); \
        FAIL_UNLESS_SHORT(hit(K_FSTAT, fdUnderRoot(fd)), -1); \
        return real_##name(fd, st); \
    }
FSTAT_LIKE(fstat, stat)
FSTAT_LIKE(fstat64, stat64)

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *st)
{
    REAL(statx, int (*)(int, const char *, int, unsigned int, struct statx *));
    FAIL_UNLESS_SHORT(hit(K_STATX, atUnderRoot(dirfd, path)), -1);
    return real_statx(dirfd, path, flags, mask, st);
}

int faccessat(int dirfd, const char *path, int mode, int flags)
{
    REAL(faccessat, int (*)(int, const char *, int, int));
    FAIL_UNLESS_SHORT(hit(K_FACCESSAT, atUnderRoot(dirfd, path)), -1);
    return real_faccessat(dirfd, path, mode, flags);
}

int access(const char *path, int mode)
{
    REAL(access, int (*)(const char *, int));
    FAIL_UNLESS_SHORT(hit(K_FACCESSAT, atUnderRoot(AT_FDCWD, path)), -1);
    return real_access(path, mode);
}

int mkdirat(int dirfd, const char *path, mode_t mode)
{
    REAL(mkdirat, int (*)(int, const char *, mode_t));
    FAIL_UNLESS_SHORT(hit(K_MKDIRAT, atUnderRoot(dirfd, path)), -1);
    const int result = real_mkdirat(dirfd, path, mode);
    recordAt("mkdir", result, dirfd, path);
    return result;
}

int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir, int (*)(const char *, mode_t));
    FAIL_UNLESS_SHORT(hit(K_MKDIRAT, atUnderRoot(AT_FDCWD, path)), -1);
    const int result = real_mkdir(path, mode);
    recordAt("mkdir", result, AT_FDCWD, path);
    return result;
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags)
{
    REAL(linkat, int (*)(int, const char *, int, const char *, int));
    FAIL_UNLESS_SHORT(hit(K_LINKAT, atUnderRoot(newdirfd, newpath)), -1);
    const int result = real_linkat(olddirfd, oldpath, newdirfd, newpath, flags);
    recordAt("link", result, newdirfd, newpath);
    return result;
}

int link(const char *oldpath, const char *newpath)
{
    REAL(link, int (*)(const char *, const char *));
    FAIL_UNLESS_SHORT(hit(K_LINKAT, atUnderRoot(AT_FDCWD, newpath)), -1);
    const int result = real_link(oldpath, newpath);
    recordAt("link", result, AT_FDCWD, newpath);
    return result;
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath)
{
    REAL(renameat, int (*)(int, const char *, int, const char *));
    FAIL_UNLESS_SHORT(hit(K_RENAMEAT, atUnderRoot(newdirfd, newpath)), -1);
    const unsigned long long inode = renamed(olddirfd, oldpath);
    const int result = real_renameat(olddirfd, oldpath, newdirfd, newpath);
    recordRename(result, olddirfd, oldpath, newdirfd, newpath, inode);
    return result;
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags)
{
    REAL(renameat2, int (*)(int, const char *, int, const char *, unsigned int));
    FAIL_UNLESS_SHORT(hit(K_RENAMEAT, atUnderRoot(newdirfd, newpath)), -1);
    const unsigned long long inode = renamed(olddirfd, oldpath);
    const int result = real_renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
    /* An exchange is two renames at once: no line says that, so it shows
     * as one the replay does not know. */
    if (result == 0 && (flags & RENAME_EXCHANGE) && recording() && atUnderRoot(newdirfd, newpath))
        recordLine("exchange");
    else
        recordRename(result, olddirfd, oldpath, newdirfd, newpath, inode);
    return result;
}

int rename(const char *oldpath, const char *newpath)
{
    REAL(rename, int (*)(const char *, const char *));
    FAIL_UNLESS_SHORT(hit(K_RENAMEAT, atUnderRoot(AT_FDCWD, newpath)), -1);
    const unsigned long long inode = renamed(AT_FDCWD, oldpath);
    const int result = real_rename(oldpath, newpath);
    recordRename(result, AT_FDCWD, oldpath, AT_FDCWD, newpath, inode);
    return result;
}

int unlinkat(int dirfd, const char *path, int flags)
{
    REAL(unlinkat, int (*)(int, const char *, int));
    FAIL_UNLESS_SHORT(hit(K_UNLINKAT, atUnderRoot(dirfd, path)), -1);
    const int result = real_unlinkat(dirfd, path, flags);
    recordUnlink(result, dirfd, path);
    return result;
}

int unlink(const char *path)
{
    REAL(unlink, int (*)(const char *));
    FAIL_UNLESS_SHORT(hit(K_UNLINKAT, atUnderRoot(AT_FDCWD, path)), -1);
    const int result = real_unlink(path);
    recordUnlink(result, AT_FDCWD, path);
    return result;
}

ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t count, unsigned int flags)
{
    REAL(copy_file_range, ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int));
    const enum Action action = hit(K_COPY_FILE_RANGE, fdUnderRoot(in) || fdUnderRoot(out));
    FAIL_UNLESS_SHORT(action, -1);
    const ssize_t copied = real_copy_file_range(in, inOffset, out, outOffset, shortened(action, count), flags);
    if (copied > 0 && recording() && fdUnderRoot(out)) {
        const long long from = (inOffset ? (long long)*inOffset : position(in)) - copied;
        const long long to = (outOffset ? (long long)*outOffset : position(out)) - copied;
        recordWrite(out, to, copied, NULL, in, from);
    }
    return copied;
}

ssize_t read(int fd, void *buffer, size_t count)
{
    REAL(read, ssize_t (*)(int, void *, size_t));
    const enum Action action = hit(K_READ, fdUnderRoot(fd));
    FAIL_UNLESS_SHORT(action, -1);
    return real_read(fd, buffer, shortened(action, count));
}

#define PREAD_LIKE(name, offset_t) \
    ssize_t name(int fd, void *buffer, size_t count, offset_t offset) \
    { \
        REAL(name, ssize_t (*)(int, void *, size_t, offset_t)); \
        const enum Action action = hit(K_PREAD, fdUnderRoot(fd)); \
        FAIL_UNLESS_SHORT(action, -1); \
        return real_##name(fd, buffer, shortened(action, count), offset); \
    }
PREAD_LIKE(pread, off_t)
PREAD_LIKE(pread64, off64_t)

ssize_t write(int fd, const void *buffer, size_t count)
{
    REAL(write, ssize_t (*)(int, const void *, size_t));
    const enum Action action = hit(K_WRITE, fdUnderRoot(fd));
    FAIL_UNLESS_SHORT(action, -1);
    const ssize_t written = real_write(fd, buffer, shortened(action, count));
    if (written > 0 && recording() && fdUnderRoot(fd))
        recordWrite(fd, position(fd) - written, written, buffer, -1, 0);
    return written;
}

int fsync(int fd)
{
    REAL(fsync, int (*)(int));
    FAIL_UNLESS_SHORT(hit(K_FSYNC, fdUnderRoot(fd)), -1);
    const int result = real_fsync(fd);
    recordSync(result, fd);
    return result;
}

int fdatasync(int fd)
{
    REAL(fdatasync, int (*)(int));
    FAIL_UNLESS_SHORT(hit(K_FSYNC, fdUnderRoot(fd)), -1);
    const int result = real_fdatasync(fd);
    recordSync(result, fd);
    return result;
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    REAL(sync_file_range, int (*)(int, off64_t, off64_t, unsigned int));
    FAIL_UNLESS_SHORT(hit(K_SYNC_FILE_RANGE, fdUnderRoot(fd)), -1);
    return real_sync_file_range(fd, offset, count, flags);
}

int fchmod(int fd, mode_t mode)
{
    REAL(fchmod, int (*)(int, mode_t));
    FAIL_UNLESS_SHORT(hit(K_FCHMOD, fdUnderRoot(fd)), -1);
    return real_fchmod(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    REAL(fchown, int (*)(int, uid_t, gid_t));
    FAIL_UNLESS_SHORT(hit(K_FCHOWN, fdUnderRoot(fd)), -1);
    return real_fchown(fd, owner, group);
}

DIR *fdopendir(int fd)
{
    REAL(fdopendir, DIR *(*)(int));
    FAIL_UNLESS_SHORT(hit(K_FDOPENDIR, fdUnderRoot(fd)), NULL);
    return real_fdopendir(fd);
}

DIR *opendir(const char *path)
{
    REAL(opendir, DIR *(*)(const char *));
    FAIL_UNLESS_SHORT(hit(K_OPENDIR, atUnderRoot(AT_FDCWD, path)), NULL);
    return real_opendir(path);
}

/* A failed readdir returns NULL with errno set, as at the end but for errno. */
#define READDIR_LIKE(name, entry) \
    struct entry *name(DIR *dir) \
    { \
        REAL(name, struct entry *(*)(DIR *)); \
        FAIL_UNLESS_SHORT(hit(K_READDIR, fdUnderRoot(dirfd(dir))), NULL); \
        return real_##name(dir); \
    }
READDIR_LIKE(readdir, dirent)
READDIR_LIKE(readdir64, dirent64)

#define LSEEK_LIKE(name, offset_t) \
    offset_t name(int fd, offset_t offset, int whence) \
    { \
        REAL(name, offset_t (*)(int, offset_t, int)); \
        FAIL_UNLESS_SHORT(hit(K_LSEEK, fdUnderRoot(fd)), -1); \
        return real_##name(fd, offset, whence); \
    }
LSEEK_LIKE(lseek, off_t)
LSEEK_LIKE(lseek64, off64_t)

#define FTRUNCATE_LIKE(name, offset_t) \
    int name(int fd, offset_t length) \
    { \
        REAL(name, int (*)(int, offset_t)); \
        FAIL_UNLESS_SHORT(hit(K_FTRUNCATE, fdUnderRoot(fd)), -1); \
        const int result = real_##name(fd, length); \
        recordTruncate(result, fd, (long long)length); \
        return result; \
    }
FTRUNCATE_LIKE(ftruncate, off_t)
FTRUNCATE_LIKE(ftruncate64, off64_t)

/* Linux closes the descriptor even when close reports an error. */
int close(int fd)
{
    REAL(close, int (*)(int));
    const enum Action action = hit(K_CLOSE, fdUnderRoot(fd));
    const int result = real_close(fd);
    if (action == A_ERRNO) {
        errno = faultError;
        return -1;
    }
    return result;
}
