#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// Runs of floats longer than one chunk keep their order and byte order:
// 1.0 is 00 00 80 3F, -2.0 is 00 00 00 C0, 0.5 is 00 00 00 3F.
TEST(LittleEndian, FloatRunsOfAnyLengthAreLittleEndianWords) {
    const float pattern[3] = {1.0f, -2.0f, 0.5f};
    const unsigned char words[3][4] = {{0x00, 0x00, 0x80, 0x3F}, {0x00, 0x00, 0x00, 0xC0}, {0x00, 0x00, 0x00, 0x3F}};
    for (uint32_t count : {0u, 1u, 3u, 16u, 17u, 40u}) {
        std::vector<float> values(count);
        for (uint32_t i = 0; i < count; ++i)
            values[i] = pattern[i % 3];
        auto* store = new kvl::MemoryDataStore;
        kvl::Archive archive("floats.bin", store, 0, 0, true);
        kvl::write_floats_le(archive, values.data(), count);
        ASSERT_EQ(store->size(), 4u * count);
        for (uint32_t i = 0; i < 4 * count; ++i)
            ASSERT_EQ(store->data()[i], words[(i / 4) % 3][i % 4]) << "count " << count << " byte " << i;

        archive.set_position(0, 0);
        std::vector<float> back(count, 7.0f);
        kvl::read_floats_le(archive, back.data(), count);
        EXPECT_EQ(back, values) << count;
    }
}

TEST(LittleEndian, AShortFloatRunIsARangeError) {
    auto* store = new kvl::MemoryDataStore;
    const unsigned char bytes[70] = {};
    store->write(0, bytes, sizeof bytes);
    kvl::Archive archive("short.bin", store, 0, 0, true);
    float values[18];
    EXPECT_THROW(kvl::read_floats_le(archive, values, 18), std::range_error);
}

} // namespace
