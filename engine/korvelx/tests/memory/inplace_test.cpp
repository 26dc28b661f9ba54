#include "korvelx/collections/inplace.h"
#include "byte_sizes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

using kvl::inplace::Buffer;
using kvl::inplace::Header;

using kvl_test::address;

std::string failure_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    }
    return "no failure";
}

TEST(InplaceBuffer, StartsZeroedWithItsHeader) {
    Buffer buffer(0x0883cc85, 7, 64);
    const Header* header = buffer.header();
    EXPECT_EQ(static_cast<const void*>(header), buffer.start());
    EXPECT_EQ(header->tag1, 0x0883cc85u);
    EXPECT_EQ(header->tag2, 7u);
    EXPECT_EQ(header->base, static_cast<uint32_t>(address(buffer.start())));
    EXPECT_EQ(header->size, 16u);
    EXPECT_EQ(buffer.end(), buffer.start() + 16);
    for (uint32_t i = 16; i < 64; ++i)
        ASSERT_EQ(buffer.start()[i], 0) << i;
}

TEST(InplaceBuffer, AllocatesAlignedAndTracksTheUsedSize) {
    Buffer buffer(1, 0, 64);
    auto* a = static_cast<unsigned char*>(buffer.allocate(1, 1));
    auto* b = static_cast<unsigned char*>(buffer.allocate(4, 8));
    EXPECT_EQ(a, buffer.start() + 16);
    EXPECT_EQ(b, buffer.start() + 24);
    EXPECT_EQ(buffer.header()->size, 28u);
    EXPECT_EQ(buffer.allocate(0, 0), buffer.start() + 28);
}

TEST(InplaceBuffer, OverflowIsACheckFailure) {
    Buffer buffer(1, 0, 32);
    buffer.allocate(16, 4);
    EXPECT_EQ(buffer.header()->size, 32u);
    EXPECT_EQ(failure_text([&] { buffer.allocate(1, 1); }),
              "collections/inplace:133 _header->size <= _size Buffer overflow");
    // Padding alone can overflow too, and a request too large for the 32-bit
    // size word must not wrap into a small one.
    Buffer other(1, 0, 24);
    other.allocate(1, 1);
    EXPECT_EQ(failure_text([&] { other.allocate(0, 16); }),
              "collections/inplace:133 _header->size <= _size Buffer overflow");
    EXPECT_EQ(failure_text([&] { other.allocate(0x100000000ull - 17, 1); }),
              "collections/inplace:133 _header->size <= _size Buffer overflow");
    EXPECT_EQ(other.header()->size, 17u);
}

// A capacity below the header's 16 bytes still holds the header; the first
// allocation then overflows.
TEST(InplaceBuffer, CapacityBelowTheHeaderOverflowsAtOnce) {
    for (uint32_t capacity : {0u, 1u, 15u}) {
        Buffer buffer(3, 4, capacity);
        EXPECT_EQ(buffer.header()->tag2, 4u);
        EXPECT_EQ(failure_text([&] { buffer.allocate(0, 1); }),
                  "collections/inplace:133 _header->size <= _size Buffer overflow")
            << capacity;
    }
}

TEST(InplaceBuffer, InternsTextsInsideTheImage) {
    Buffer buffer(1, 0, 64);
    const char* a = buffer.intern_string("bone");
    EXPECT_EQ(a, reinterpret_cast<const char*>(buffer.start()) + 16);
    EXPECT_EQ(buffer.intern_string("bone"), a);
    const char* upper = buffer.intern_string("Bone");
    EXPECT_NE(upper, a);
    EXPECT_STREQ(upper, "Bone");
    EXPECT_EQ(buffer.header()->size, 26u);
    EXPECT_EQ(failure_text([&] { buffer.intern_string(std::string(40, 'x')); }),
              "collections/inplace:133 _header->size <= _size Buffer overflow");
}

TEST(InplaceBuffer, AllocateIntoFillsOnlyANullField) {
    Buffer buffer(1, 0, 64);
    const char* field = nullptr;
    kvl::inplace::allocate_into(field, "root", buffer);
    EXPECT_STREQ(field, "root");
    EXPECT_EQ(field, buffer.intern_string("root"));
    EXPECT_EQ(failure_text([&] { kvl::inplace::allocate_into(field, "other", buffer); }),
              "collections/inplace:693 _s == 0 ");
    EXPECT_STREQ(field, "root");
}

TEST(InplaceHeader, PrepareForSave) {
    struct Case {
        bool swap;
        Header saved;
    };
    const Case cases[] = {
        {false, {0x11223344, 0x00000001, 0, 0x00000020}},
        {true, {0x44332211, 0x01000000, 0, 0x20000000}},
    };
    for (const Case& c : cases) {
        Header header{0x11223344, 0x00000001, 0xDEADBEEF, 0x00000020};
        header.prepare_for_save(c.swap);
        EXPECT_EQ(std::memcmp(&header, &c.saved, sizeof(Header)), 0) << "swap " << c.swap;
    }
}

struct TwoWords {
    uint32_t a, b;
};
struct FourWords {
    uint32_t w[4];
};
// Leaves its first word as the arena gave it.
struct KeepsFirstWord {
    KeepsFirstWord() : b(0), c(0), d(0), e(0), f(0) {}
    uint32_t a;
    uint32_t b, c, d, e, f;
};

// Dirties the rest of the current block so initialisation is visible.
void dirty(kvl::BlockArena& arena) {
    const kvl::BlockArena::Block& block = arena.blocks().back();
    std::memset(block.cursor, 0xAB, block.size - static_cast<size_t>(block.cursor - block.start));
}

template <class T>
void expect_all_zero(const kvl::inplace::Array<T>& array, size_t from_byte) {
    for (uint32_t i = 0; i < array.count(); ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&array[i]);
        for (size_t k = from_byte; k < sizeof(T); ++k)
            ASSERT_EQ(bytes[k], 0) << "element " << i << " byte " << k;
    }
}

TEST(InplaceArray, ElementsComeFromTheArenaInitialised) {
    kvl::BlockArena arena(1024);
    arena.allocate(1, 1);
    dirty(arena);

    kvl::inplace::Array<uint32_t> words;
    EXPECT_EQ(words.data(), nullptr);
    words.allocate(3, arena);
    EXPECT_EQ(words.count(), 3u);
    EXPECT_EQ(address(words.data()), address(arena.blocks()[0].start) + 4); // aligned to 4
    expect_all_zero(words, 0);

    kvl::inplace::Array<TwoWords> pairs;
    pairs.allocate(2, arena);
    expect_all_zero(pairs, 0);
    kvl::inplace::Array<FourWords> quads;
    quads.allocate(2, arena);
    expect_all_zero(quads, 0);
    kvl::inplace::Array<kvl::inplace::Array<uint32_t>> nested;
    nested.allocate(2, arena);
    EXPECT_EQ(address(nested.data()) % alignof(kvl::inplace::Array<uint32_t>), 0u);
    EXPECT_EQ(nested[1].count(), 0u);
    EXPECT_EQ(nested[1].data(), nullptr);
    kvl::inplace::Array<KeepsFirstWord> records;
    records.allocate(2, arena);
    expect_all_zero(records, sizeof(uint32_t));

    EXPECT_EQ(arena.blocks().size(), 1u);
}

TEST(InplaceArray, AllocatingTwiceIsACheckFailure) {
    kvl::BlockArena arena(64);
    kvl::inplace::Array<uint32_t> words;
    words.allocate(1, arena);
    const size_t total = arena.total();
    EXPECT_EQ(failure_text([&] { words.allocate(2, arena); }), "collections/inplace:558 _data == 0 ");
    EXPECT_EQ(words.count(), 1u);
    EXPECT_EQ(arena.total(), total);
}

} // namespace
