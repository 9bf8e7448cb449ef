// A host-provided device open for the end-to-end tests: it holds the next open of one COM
// port for a while, the way a slow device or driver would, so that a test can act while a
// worker of the library is inside it. Every other open goes straight through. Linux: the
// program's own open(), which the serial library's calls reach first. Windows: the serial
// library's import of CreateFileW, pointed at ours once the library is loaded.
#pragma once

namespace kestrane::e2e {

// The next open of COM<port> waits ms milliseconds before it goes on. Windows: after the
// library is loaded.
void SlowOpenArm(int port, int ms);
// Whether the armed open has begun (it may still be waiting).
bool SlowOpenEntered();

}  // namespace kestrane::e2e
