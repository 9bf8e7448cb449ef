/*
 * Checks how a FIFO byte buffer grows, appends and gives bytes back from its front. The tests
 * write counted byte patterns, then look at the buffer's size, capacity and storage directly as
 * well as at return values. Capacity only grows here: reading lowers the size and keeps the
 * allocation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "common/Buffers.h"

using kestrane::TFIFOBuffer;
using kestrane::TMemoryBuffer;

namespace {

// Values wrap after 255, so longer runs repeat every 256 bytes.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

struct Growth {
    uint32_t Size, Capacity, Count, Expected;
};

}  // namespace

TEST(Buffer, GrowthFollowsTheStepRule) {
    // The step depends on the count written and is added to the old capacity: 600 bytes into an
    // empty 512-byte buffer give 1536, although 1024 would hold them. From nothing, 512 bytes fit
    // exactly, but 1024 give 1536.
    const Growth cases[] = {{0, 0, 2, 512},      {0, 0, 512, 512},     {0, 0, 513, 1024},
                            {0, 0, 1024, 1536},  {500, 512, 20, 1024}, {0, 512, 600, 1536},
                            {100, 512, 300, 512}};
    for (const Growth& c : cases) {
        TFIFOBuffer b;
        // Reaches the starting state through calls alone: for 500/512, write 512 bytes, then
        // discard 12 by reading to null.
        if (c.Capacity > 0) {
            const auto fill = Bytes(c.Capacity);
            b.Write(fill.data(), c.Capacity);
            b.Read(nullptr, c.Capacity - c.Size);
        }
        ASSERT_EQ(b.FSize, c.Size);
        ASSERT_EQ(b.FCapacity, c.Capacity);
        const auto add = Bytes(c.Count, 7);
        EXPECT_EQ(b.Write(add.data(), c.Count), c.Count);
        EXPECT_EQ(b.FCapacity, c.Expected) << c.Size << "/" << c.Capacity << "+" << c.Count;
        EXPECT_EQ(b.FSize, c.Size + c.Count);
        EXPECT_EQ(0, std::memcmp(b.FData + c.Size, add.data(), c.Count));
    }
}

TEST(Buffer, WriteOfNothingChangesNothing) {
    TFIFOBuffer b;
    // Null is accepted with a zero count, and nothing is allocated.
    EXPECT_EQ(b.Write(nullptr, 0), 0u);
    EXPECT_EQ(b.FData, nullptr);
    EXPECT_EQ(b.FCapacity, 0u);
    const uint8_t x = 1;
    b.Write(&x, 1);
    uint8_t* data = b.FData;
    EXPECT_EQ(b.Write(&x, 0), 0u);
    EXPECT_EQ(b.FData, data);
    EXPECT_EQ(b.FSize, 1u);
    EXPECT_EQ(b.FCapacity, 512u);
}

TEST(Buffer, ReadAllEmptiesAndKeepsTheAllocation) {
    TFIFOBuffer b;
    const auto data = Bytes(700);
    b.Write(data.data(), 700);
    uint8_t* storage = b.FData;
    EXPECT_EQ(b.Read(nullptr, TMemoryBuffer::ReadAll), 700u);
    EXPECT_EQ(b.FSize, 0u);
    EXPECT_EQ(b.FCapacity, 1024u);
    b.Write(data.data(), 700);
    EXPECT_EQ(b.FData, storage);  // no reallocation
    EXPECT_EQ(b.FCapacity, 1024u);
}

TEST(Buffer, PartialReadMovesTheRestToTheFront) {
    TFIFOBuffer b;
    const auto data = Bytes(25);
    b.Write(data.data(), 25);
    uint8_t out[10] = {};
    EXPECT_EQ(b.Read(out, 10), 10u);
    EXPECT_EQ(0, std::memcmp(out, data.data(), 10));
    ASSERT_EQ(b.FSize, 15u);
    // Bytes 10 to 24 now start at FData.
    EXPECT_EQ(0, std::memcmp(b.FData, data.data() + 10, 15));
}

TEST(Buffer, ReadFormsAndEmptyBuffer) {
    TFIFOBuffer b;
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(b.Read(out, 4), 0u);
    // The 9 shows that an empty read leaves the destination untouched.
    EXPECT_EQ(out[0], 9);
    const auto data = Bytes(3, 1);
    b.Write(data.data(), 3);
    EXPECT_EQ(b.Read(out, 0), 0u);
    EXPECT_EQ(b.FSize, 3u);
    // Asking for more than is held takes everything.
    EXPECT_EQ(b.Read(out, 100), 3u);
    EXPECT_EQ(0, std::memcmp(out, data.data(), 3));
    EXPECT_EQ(b.FSize, 0u);
}
