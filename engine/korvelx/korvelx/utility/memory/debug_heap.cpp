#include "korvelx/utility/memory/debug_heap.h"

#include "korvelx/utility/memory/heap_lock.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/memory/segment_allocator.h"
#include "korvelx/utility/timers/seconds_since.h"
#include "platform/files/whole_file.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace kvl {

namespace {

using Utils = HeapUtils<1>;

uint32_t read32(const unsigned char* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void write32(unsigned char* p, uint32_t value) { std::memcpy(p, &value, 4); }

uint8_t log2_of(size_t power_of_two) { return static_cast<uint8_t>(__builtin_ctzll(power_of_two)); }

// Prints every byte of the range that is not `expected`; true when all were.
bool check_fill(const unsigned char* begin, const unsigned char* end, uint8_t expected, const char* format) {
    bool clean = true;
    for (const unsigned char* p = begin; p < end; ++p) {
        if (*p != expected) {
            heap_printf(HEAP_MESSAGE_WARNING, format, heap_address(p), static_cast<unsigned>(expected),
                        static_cast<unsigned>(*p));
            clean = false;
        }
    }
    return clean;
}

const char* const MEMORY_CORRUPTED = "[Heap] memory corrupted at " KVL_HEAP_ADDRESS ": expected 0x%X, found 0x%X\n";

// The allocator chunk's bytes past the block stay at the allocator's fill.
void check_slack(const unsigned char* block) {
    const size_t total = Utils::block_size(Utils::stored_header_size(block), Utils::user_size(block));
    const size_t usable = SegmentAllocator::usable_size(block);
    if (usable > total && !check_fill(block + total, block + usable, SegmentAllocator::DEBUG_FILL, MEMORY_CORRUPTED))
        heap_debug_break();
}

bool top_is_clean(void* pointer, size_t size, uint32_t kind, void* user_data) {
    if (kind == SegmentAllocator::WALK_TOP) {
        const auto* top = static_cast<const unsigned char*>(pointer);
        if (!check_fill(top + 16, top + size, SegmentAllocator::DEBUG_FILL, MEMORY_CORRUPTED))
            *static_cast<bool*>(user_data) = false;
    }
    return true;
}

struct DumpWalk {
    HeapDumpConfig* config;
    std::FILE* file;
};

bool dump_block(void* pointer, size_t, uint32_t kind, void* user_data) {
    if (kind != SegmentAllocator::WALK_USED)
        return true;
    auto* walk = static_cast<DumpWalk*>(user_data);
    const auto* block = static_cast<const unsigned char*>(pointer);
    if (Utils::state_tag(block) < walk->config->min_state_tag)
        return true;
    ++walk->config->matched_count;
    walk->config->matched_bytes += Utils::user_size(block);
    if (walk->file != nullptr) {
        std::fprintf(walk->file, KVL_HEAP_ADDRESS " %u %zu %u", heap_address(pointer), Utils::user_size(block), Utils::alignment(block),
                     Utils::kind(block));
        std::fprintf(walk->file, "\n");
    }
    return true;
}

struct CorruptionWalk {
    uint8_t min_state_tag;
};

bool check_chunk(void* pointer, size_t size, uint32_t kind, void* user_data) {
    auto* walk = static_cast<CorruptionWalk*>(user_data);
    auto* bytes = static_cast<unsigned char*>(pointer);
    if (kind == SegmentAllocator::WALK_TOP) {
        if (!check_fill(bytes + 16, bytes + size, SegmentAllocator::DEBUG_FILL, MEMORY_CORRUPTED))
            heap_debug_break();
    } else if (kind == SegmentAllocator::WALK_FREE) {
        // Past the allocator's link words up to the chunk's end.
        const size_t links = size < 256 ? 16 : 48;
        unsigned char* chunk_end = bytes - 16 + size;
        if (!check_fill(bytes + links, chunk_end, SegmentAllocator::DEBUG_FILL, MEMORY_CORRUPTED))
            heap_debug_break();
    } else if (Utils::state_tag(bytes) >= walk->min_state_tag) {
        const uint32_t header = Utils::stored_header_size(bytes);
        if (header >= 16 && header < size)
            Utils::verify_debug_info(bytes + header);
        else
            Utils::verify_debug_info(bytes + 16);
    }
    return true;
}

} // namespace

// ---- Block helpers -------------------------------------------------------------------

unsigned char* HeapUtils<1>::block_start(const void* user) {
    auto* u = const_cast<unsigned char*>(static_cast<const unsigned char*>(user));
    return u - read32(u - 4);
}
uint32_t HeapUtils<1>::user_size(const void* block) { return read32(static_cast<const unsigned char*>(block) + 8); }
uint32_t HeapUtils<1>::stored_header_size(const void* block) {
    return read32(static_cast<const unsigned char*>(block) + 12);
}
size_t HeapUtils<1>::alignment(const void* block) {
    const uint8_t log2 = static_cast<const unsigned char*>(block)[4];
    return log2 < 64 ? size_t(1) << log2 : 0;
}
uint32_t HeapUtils<1>::kind(const void* block) { return static_cast<const unsigned char*>(block)[5]; }
uint8_t HeapUtils<1>::state_tag(const void* block) { return static_cast<const unsigned char*>(block)[6]; }

void* HeapUtils<1>::set_debug_info(void* block_pointer, size_t alignment, uint32_t kind, uint8_t state_tag,
                                   size_t user_size, size_t header) {
    if ((alignment & (alignment - 1)) != 0)
        heap_assertion(902, "kvl::HeapUtils<1>::set_debug_info", "(alignment & (alignment - 1)) == 0",
                       "allocation alignment not power of 2");
    auto* block = static_cast<unsigned char*>(block_pointer);
    write32(block, MAGIC);
    block[4] = log2_of(alignment);
    block[5] = static_cast<uint8_t>(kind);
    block[6] = state_tag;
    block[7] = 0;
    write32(block + 8, static_cast<uint32_t>(user_size));
    write32(block + 12, static_cast<uint32_t>(header));
    if (header > 16) {
        std::memset(block + 16, PRE_GUARD, header - 20);
        write32(block + header - 4, static_cast<uint32_t>(header));
    }
    std::memset(block + header + user_size, POST_GUARD, tail_size(header + user_size));
    return block + header;
}

size_t HeapUtils<1>::verify_debug_info(const void* user_pointer) {
    const auto* user = static_cast<const unsigned char*>(user_pointer);
    const unsigned char* block = block_start(user);
    size_t errors = 0;
    if (read32(block) != MAGIC) {
        heap_printf(HEAP_MESSAGE_WARNING,
                    "[Heap] allocation " KVL_HEAP_ADDRESS " does not have correct magic number, probable memory corruption\n",
                    heap_address(user_pointer));
        ++errors;
    }
    const size_t align = alignment(block);
    if (align == 0 || reinterpret_cast<uintptr_t>(user) % align != 0) {
        heap_printf(HEAP_MESSAGE_WARNING,
                    "[Heap] allocation " KVL_HEAP_ADDRESS " address does not match alignment, probable memory corruption\n",
                    heap_address(user_pointer));
        ++errors;
    }
    const uint32_t depth = block[7];
    if (depth > MAX_CALLSTACK_DEPTH) {
        heap_printf(HEAP_MESSAGE_WARNING,
                    "[Heap] allocation " KVL_HEAP_ADDRESS " callstack depth is too large, probable memory corruption\n",
                    heap_address(user_pointer));
        ++errors;
    }
    if (errors == 0) {
        const size_t header = static_cast<size_t>(user - block);
        if (header > 16) {
            if (!check_fill(block + 16 + 4 * depth, block + header - 4, PRE_GUARD,
                            "[Heap] pre-allocation area corrupted at " KVL_HEAP_ADDRESS ": expected 0x%X, found 0x%X\n"))
                ++errors;
        }
        const size_t size = user_size(block);
        if (!check_fill(user + size, user + size + tail_size(header + size), POST_GUARD,
                        "[Heap] post-allocation area corrupted at " KVL_HEAP_ADDRESS ": expected 0x%X, found 0x%X\n"))
            ++errors;
    }
    if (errors != 0) {
        heap_printf(HEAP_MESSAGE_WARNING, "[Heap] allocation " KVL_HEAP_ADDRESS ", size %u, alignment %zu, type '%s'\n",
                    heap_address(block), user_size(block), align, allocation_kind_name(kind(block)));
        heap_assertion(984, "kvl::HeapUtils<1>::verify_debug_info", "errors == 0", "Memory corruption detected");
    }
    return errors;
}

void HeapUtils<1>::check_deallocation_type(uint32_t allocation_kind, uint32_t release_kind) {
    if (expected_release_kind(allocation_kind) == release_kind)
        return;
    heap_printf(HEAP_MESSAGE_ERROR, "Heap(%u): %s() - ", 997u, "kvl::HeapUtils<1>::check_deallocation_type");
    heap_printf(HEAP_MESSAGE_ERROR, "mismatch: allocated with '%s', freeing with '%s'",
                allocation_kind_name(allocation_kind), release_kind_name(release_kind));
    heap_printf(HEAP_MESSAGE_ERROR, "\n");
    heap_debug_break();
}

// ---- Debug flavour of the heap ---------------------------------------------------------

template <>
void* Heap<1>::allocate(uint32_t kind, void* old, size_t count, size_t element_size, size_t alignment, uint8_t fill,
                        uint32_t flags) {
    const auto start = std::chrono::steady_clock::now();
    if (!_initialized) {
        heap_assertion(558, "kvl::Heap<1>::allocate", "_initialized", "heap not initialized");
        return nullptr;
    }
    if (old != nullptr && (flags & ALLOCATEFLAG_ALIGNMENT) != 0 && alignment > _default_alignment)
        heap_assertion(559, "kvl::Heap<1>::allocate",
                       "(p == NULL) || ((flags & ALLOCATEFLAG_ALIGNMENT) == 0) || (alignment <= _default_alignment)",
                       "realloc with alignment not supported");
    if ((flags & ALLOCATEFLAG_ALIGNMENT) != 0 && (alignment & (alignment - 1)) != 0)
        heap_assertion(574, "kvl::Heap<1>::allocate", "(alignment & (alignment - 1)) == 0",
                       "alignment must be a power of 2");

    size_t n = 0;
    bool overflow = __builtin_mul_overflow(count, element_size, &n);
    // A resize keeps the heap's default alignment only.
    size_t effective = _default_alignment;
    if (old == nullptr && (flags & ALLOCATEFLAG_ALIGNMENT) != 0 && alignment > effective)
        effective = alignment;

    unsigned char* old_block = nullptr;
    size_t header = Utils::header_size(effective);
    size_t old_size = 0;
    size_t old_chunk = 0;
    if (old != nullptr) {
        Utils::verify_debug_info(old);
        old_block = Utils::block_start(old);
        header = Utils::stored_header_size(old_block);
        old_size = Utils::user_size(old_block);
    }
    // The block records its size in 32 bits.
    if (!overflow && n > UINT32_MAX - 64 - header)
        overflow = true;
    const size_t total = overflow ? SIZE_MAX : Utils::block_size(header, n);

    unsigned char* block = nullptr;
    {
        // The chunk's head word is shared with its neighbours' bookkeeping,
        // so the slack check runs under the lock.
        HeapLock lock(_lock);
        if (old_block != nullptr) {
            old_chunk = SegmentAllocator::chunk_size(old_block);
            check_slack(old_block);
        }
        if (!overflow)
            block = static_cast<unsigned char*>(allocator_call(old_block, total, effective));
    }
    if (block == nullptr) {
        block = static_cast<unsigned char*>(out_of_memory_retry(total, old_block, total, effective));
        if (block == nullptr)
            return nullptr;
    }

    auto* user = static_cast<unsigned char*>(
        Utils::set_debug_info(block, old != nullptr ? _default_alignment : effective, kind, _state_tag, n, header));
    if ((reinterpret_cast<uintptr_t>(user) & (effective - 1)) != 0)
        heap_assertion(698, "kvl::Heap<1>::allocate", "((unsigned int)new_p & (new_alignment - 1)) == 0",
                       "allocation address does not match requested alignment");
    if (Utils::user_size(block) < n)
        heap_assertion(699, "kvl::Heap<1>::allocate", "HEAP_USER_SIZE(new_p) >= new_request_size",
                       "allocation size does not match requested size");
    if (n > old_size)
        std::memset(user + old_size, (flags & ALLOCATEFLAG_FILL) != 0 ? fill : Utils::NEW_FILL, n - old_size);
    {
        HeapLock lock(_lock);
        if (old != nullptr)
            count_release(old_size, old_chunk);
        count_allocation(n, SegmentAllocator::chunk_size(block));
        _statistics.allocate_time += seconds_since(start);
    }
    return user;
}

template <>
void Heap<1>::deallocate(uint32_t kind, void* pointer) {
    const auto start = std::chrono::steady_clock::now();
    if (pointer == nullptr)
        return;
    if (!_initialized) {
        heap_assertion(740, "kvl::Heap<1>::deallocate", "_initialized", "heap not initialized");
        return;
    }
    Utils::verify_debug_info(pointer);
    unsigned char* block = Utils::block_start(pointer);
    Utils::check_deallocation_type(Utils::kind(block), kind);
    const size_t size = Utils::user_size(block);
    HeapLock lock(_lock);
    check_slack(block);
    const size_t chunk = SegmentAllocator::chunk_size(block);
    const auto release_start = std::chrono::steady_clock::now();
    SegmentAllocator::free(_mspace, block);
    _statistics.allocator_release_time += seconds_since(release_start);
    count_release(size, chunk);
    _statistics.deallocate_time += seconds_since(start);
}

template <>
size_t Heap<1>::allocation_size(const void* pointer) {
    if (pointer == nullptr)
        return 0;
    if (!_initialized) {
        heap_assertion(786, "kvl::Heap<1>::allocation_size", "_initialized", "heap not initialized");
        return 0;
    }
    return Utils::user_size(Utils::block_start(pointer));
}

template <>
uint8_t Heap<1>::obtain_state_tag() {
    if (_state_tag == 255)
        heap_assertion(798, "kvl::Heap<1>::obtain_state_tag", "_state_tag < 255",
                       "state tag wrapped around, tag-related behavior undefined");
    return ++_state_tag;
}

template <>
void Heap<1>::dump_memory(HeapDumpConfig* config) {
    constexpr const char* function = "kvl::Heap<1>::dump_memory";
    if (!_initialized) {
        heap_assertion(805, function, "_initialized", "heap not initialized");
        return;
    }
    if (config == nullptr) {
        heap_assertion(806, function, "dump_config != 0", "invalid parameter");
        return;
    }
    HeapLock lock(_lock);
    config->matched_count = 0;
    config->matched_bytes = 0;
    if (_statistics.live_count == 0)
        return;
    DumpWalk walk{config, config->file};
    char file_name[32] = {};
    // The dump is written whole, beside its name, and put in place at the end.
    char temp_name[64] = {};
    bool own_file = false;
    if (walk.file == nullptr) {
        SegmentAllocator::walk(_mspace, SegmentAllocator::WALK_USED, &dump_block, &walk);
        if (config->matched_count == 0)
            return;
        for (int number = 1; number <= 998 && walk.file == nullptr; ++number) {
            std::snprintf(file_name, sizeof file_name, "mem_dump_%03d.txt", number);
            if (std::FILE* existing = std::fopen(file_name, "rb")) {
                std::fclose(existing);
                continue;
            }
            walk.file = platform::begin_whole_stream(file_name, temp_name, sizeof temp_name);
            if (walk.file == nullptr) {
                heap_printf(HEAP_MESSAGE_ERROR, "Heap(%u): %s() - ", 841u, function);
                heap_printf(HEAP_MESSAGE_ERROR, "failed to open memory dump file");
                heap_printf(HEAP_MESSAGE_ERROR, "\n");
                heap_debug_break();
                return;
            }
            own_file = true;
        }
        if (walk.file == nullptr)
            return; // every name is taken: the matches stay counted
        config->matched_count = 0;
        config->matched_bytes = 0;
    }
    std::fprintf(walk.file, "heap_info: '%s' " KVL_HEAP_ADDRESS " %zu\n", _name, heap_address(_base), _size);
    SegmentAllocator::walk(_mspace, SegmentAllocator::WALK_USED, &dump_block, &walk);
    if (own_file) {
        if (platform::commit_whole_stream(walk.file, temp_name, file_name) != 0) {
            heap_printf(HEAP_MESSAGE_ERROR, "Heap(%u): %s() - ", 841u, function);
            heap_printf(HEAP_MESSAGE_ERROR, "failed to write memory dump file");
            heap_printf(HEAP_MESSAGE_ERROR, "\n");
            return;
        }
        heap_printf(HEAP_MESSAGE_INFO, "[Heap] Memory dumped to file '%s'\n", file_name);
    }
}

template <>
size_t Heap<1>::check_corruption(uint8_t min_state_tag) {
    if (!_initialized) {
        heap_assertion(872, "kvl::Heap<1>::check_corruption", "_initialized", "heap not initialized");
        return 0;
    }
    HeapLock lock(_lock);
    CorruptionWalk walk{min_state_tag};
    return SegmentAllocator::walk(_mspace,
                                  SegmentAllocator::WALK_FREE | SegmentAllocator::WALK_USED |
                                      SegmentAllocator::WALK_TOP,
                                  &check_chunk, &walk);
}

// Before memory is given back, the top must still read 0xFE.
template <>
char* Heap<1>::grow(ptrdiff_t increment, void* user_data) {
    auto* heap = static_cast<Heap<1>*>(user_data);
    if (increment < 0) {
        bool clean = true;
        SegmentAllocator::walk(heap->_mspace, SegmentAllocator::WALK_TOP, &top_is_clean, &clean);
        if (!clean)
            heap_debug_break();
    }
    char* result = heap->morecore(increment);
    if (increment > 0 && result != growth_failure())
        std::memset(result, SegmentAllocator::DEBUG_FILL, static_cast<size_t>(increment));
    return result;
}

} // namespace kvl
