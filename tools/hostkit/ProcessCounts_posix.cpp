/*
 * Counts threads and descriptors as entries under /proc/self; a directory that cannot be opened
 * gives 0.
 */
#include <dirent.h>

#include <string>

#include "ProcessCounts.h"

namespace kestrane::e2e {

namespace {
size_t Entries(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr)
        return 0;
    size_t n = 0;
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}
}  // namespace

size_t ThreadCount() {
    return Entries("/proc/self/task");
}
// Includes the descriptor opendir holds during the count.
size_t HandleCount() {
    return Entries("/proc/self/fd");
}

}  // namespace kestrane::e2e
