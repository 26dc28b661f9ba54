#pragma once
// The allocator under every heap: boundary-tagged chunks with exact-size small
// bins, bitwise-trie tree bins, a designated victim and a top chunk, living at
// the start of a region its heap supplies (an mspace-style design). It never
// locks and never maps memory; it asks its heap for more through a growth
// callback. The alignment is a property of the instance.
//
// On x86-64 a chunk starts with two 8-byte words (previous foot, head); the
// payload starts 16 bytes in, and an in-use chunk's usable size is its size
// less 8 (the next chunk's previous-foot word belongs to it).
#include <cstddef>
#include <cstdint>

namespace kvl {

class SegmentAllocator {
public:
    // Called with 0: the current end of the memory handed out. Positive: hand
    // out that many bytes and return their start. Negative: take that many
    // bytes back from the end and return the previous end. Failure returns
    // growth_failure() and changes nothing.
    using GrowthCallback = char* (*)(ptrdiff_t increment, void* user_data);
    static char* growth_failure() { return reinterpret_cast<char*>(~uintptr_t(0)); }

    // Walk kinds (a bit set) and the kinds reported to the walk callback.
    enum WalkKind : uint32_t { WALK_FREE = 1, WALK_USED = 2, WALK_TOP = 4 };
    // Gets (payload, chunk size, kind, user data); returns true to go on. The
    // top is reported with the chunk's own address.
    using WalkCallback = bool (*)(void* pointer, size_t size, uint32_t kind, void* user_data);

    static constexpr size_t WORD = sizeof(size_t);
    static constexpr size_t CHUNK_OVERHEAD = WORD;
    static constexpr uint8_t DEBUG_FILL = 0xFE;
    static constexpr size_t DEFAULT_TRIM_THRESHOLD = 2u * 1024 * 1024;

    // Builds an instance at the start of [base, base + capacity). Returns null
    // when the region is too small (or absurdly large). An alignment below 8 or
    // not a power of two aborts. `locked` is accepted and ignored.
    static SegmentAllocator* create(void* base, size_t capacity, size_t alignment, bool locked, bool debug,
                                    GrowthCallback growth, void* user_data);

    static void* allocate(SegmentAllocator* instance, size_t bytes);
    static void* allocate_aligned(SegmentAllocator* instance, size_t alignment, size_t bytes);
    static void free(SegmentAllocator* instance, void* payload);
    static void* resize(SegmentAllocator* instance, void* payload, size_t bytes);
    static size_t usable_size(const void* payload);
    static size_t chunk_size(const void* payload);
    static size_t walk(SegmentAllocator* instance, uint32_t kinds, WalkCallback callback, void* user_data);

    // Derived sizes for an alignment (stated by the tests).
    static size_t min_chunk_size_for(size_t alignment);
    static size_t request_chunk_size(size_t bytes, size_t alignment);
    static size_t max_small_request_for(size_t alignment);
    static size_t top_foot_size_for(size_t alignment);
    static size_t state_size_for(size_t alignment);

    size_t alignment() const { return _alignment; }
    size_t footprint() const { return _footprint; }
    size_t max_footprint() const { return _max_footprint; }
    size_t top_size() const { return _top_size; }
    bool debug_fill() const { return (_flags & FLAG_DEBUG_FILL) != 0; }

private:
    struct Chunk;
    struct TreeChunk;
    struct Segment {
        char* base;
        size_t size;
        Segment* next;
        uint32_t flags;
    };

    static constexpr uint32_t SMALL_BIN_COUNT = 32;
    static constexpr uint32_t TREE_BIN_COUNT = 32;
    static constexpr uint32_t SMALL_BIN_SHIFT = 3;
    static constexpr uint32_t TREE_BIN_SHIFT = 8;
    static constexpr size_t MIN_LARGE_SIZE = size_t(1) << TREE_BIN_SHIFT;
    static constexpr uint32_t MAGIC = 0x58585858u;
    static constexpr uint32_t FLAG_NONCONTIGUOUS = 1u << 2;
    static constexpr uint32_t FLAG_DEBUG_FILL = 1u << 4;

    SegmentAllocator() = default;

    // Instance state (lives at the start of the region).
    uint32_t _small_map = 0;
    uint32_t _tree_map = 0;
    size_t _dv_size = 0;
    size_t _top_size = 0;
    char* _least_address = nullptr;
    Chunk* _dv = nullptr;
    Chunk* _top = nullptr;
    size_t _trim_check = 0;
    uint32_t _magic = 0;
    Chunk* _small_bins[(SMALL_BIN_COUNT + 1) * 2] = {};
    TreeChunk* _tree_bins[TREE_BIN_COUNT] = {};
    size_t _footprint = 0;
    size_t _max_footprint = 0;
    uint32_t _flags = 0;
    size_t _alignment = 0;
    GrowthCallback _growth = nullptr;
    void* _user_data = nullptr;
    Segment _segment = {};

    // Derived from the alignment.
    size_t align_mask() const { return _alignment - 1; }
    size_t min_chunk_size() const;
    size_t min_request() const;
    size_t max_request() const;
    size_t max_small_request() const;
    size_t pad_request(size_t bytes) const;
    size_t request_to_size(size_t bytes) const;
    size_t align_offset(const void* address) const;
    Chunk* align_as_chunk(char* address) const;
    size_t top_foot_size() const;

    // Bins.
    Chunk* small_bin_at(uint32_t index);
    TreeChunk** tree_bin_at(uint32_t index) { return &_tree_bins[index]; }
    static uint32_t tree_index(size_t size);
    static uint32_t left_shift_for_tree_index(uint32_t index);
    bool ok_address(const void* address) const { return reinterpret_cast<const char*>(address) >= _least_address; }
    [[noreturn]] void corruption_error() const;
    void usage_error() const;

    void insert_small_chunk(Chunk* p, size_t size);
    void unlink_small_chunk(Chunk* p, size_t size);
    void unlink_first_small_chunk(Chunk* bin, Chunk* p, uint32_t index);
    void insert_large_chunk(TreeChunk* x, size_t size);
    void unlink_large_chunk(TreeChunk* x);
    void insert_chunk(Chunk* p, size_t size);
    void unlink_chunk(Chunk* p, size_t size);
    void replace_dv(Chunk* p, size_t size);

    // Allocation paths.
    void* internal_allocate(size_t bytes);
    void* tree_allocate_small(size_t nb);
    void* tree_allocate_large(size_t nb);
    void* system_allocate(size_t nb);
    void* prepend_allocate(char* new_base, char* old_base, size_t nb);
    void add_segment(char* base, size_t size);
    bool system_trim(size_t pad);
    void init_top(Chunk* p, size_t size);
    void init_bins();
    Segment* segment_holding(const void* address);
    void internal_free(void* payload);
    void* internal_resize(void* payload, size_t bytes);
    void* internal_allocate_aligned(size_t alignment, size_t bytes);

    // Debug fill.
    void fill(void* address, size_t bytes) const;
    void fill_word(void* address) const;
    void fill_links(Chunk* p, size_t size) const;
    void prepare_handout(Chunk* p, size_t free_size) const;
    void check_handout(void* payload) const;

    size_t walk_chunks(uint32_t kinds, WalkCallback callback, void* user_data, bool& stopped);
    size_t walk_bins(WalkCallback callback, void* user_data, bool& stopped);
    size_t walk_tree(TreeChunk* t, WalkCallback callback, void* user_data, bool& stopped);
};

} // namespace kvl
