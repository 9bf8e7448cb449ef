// Reads a field of a packed record by value: gtest's assertions bind references, and a
// reference to a misaligned packed field is undefined behaviour.
#pragma once

template <class T>
T Val(T value) {
    return value;
}
