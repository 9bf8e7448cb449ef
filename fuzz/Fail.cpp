/*
 * Names the broken check on stderr, then aborts without running destructors.
 */
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"

namespace kestrane::fuzz {

void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace kestrane::fuzz
