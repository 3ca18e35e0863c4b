#pragma once

// The system calls of the POSIX file layer whose failures change what it
// decides, reached through one table so that a test can make a single call
// fail, or change a file while it is being copied. Each points at the real
// call; nothing but tests ever swaps them.

#include <sys/stat.h>
#include <sys/types.h>

namespace taltrove::installer::posix {

struct SystemCalls {
    int (*openat)(int folder, const char *name, int flags, mode_t mode);
    int (*fstatat)(int folder, const char *name, struct stat *st, int flags);
    int (*fsync)(int fd);
    ssize_t (*read)(int fd, void *buffer, size_t size);
    // copy_file_range from the current offsets, where the system has it.
    ssize_t (*copyFileRange)(int in, int out, size_t size);
    // The hard link that keeps a copy in another folder.
    int (*linkat)(int fromFolder, const char *from, int toFolder, const char *to, int flags);
};

// The real calls.
SystemCalls realSystemCalls();

// The table the file layer uses.
SystemCalls &systemCalls();

} // namespace taltrove::installer::posix
