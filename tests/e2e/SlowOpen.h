// A host-provided open() for the native end-to-end tests: it holds the next open of one path
// for a while, the way a slow device or driver would, so that a test can act while a worker
// of the library is inside it. Every other open goes straight through.
#pragma once

#include <string>

namespace kestrane::e2e {

// The next open of path waits ms milliseconds before it goes on.
void SlowOpenArm(const std::string& path, int ms);
// Whether the armed open has begun (it may still be waiting).
bool SlowOpenEntered();

}  // namespace kestrane::e2e
