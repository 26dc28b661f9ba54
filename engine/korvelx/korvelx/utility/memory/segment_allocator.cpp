#include "korvelx/utility/memory/segment_allocator.h"

#include "korvelx/utility/console/debug_output.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/memory/alignment.h"
#include "platform/crash/debugger.h"
#include "platform/memory/virtual_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace kvl {

// Chunk layout. A free small chunk keeps two links in its payload; a free
// tree chunk keeps six words (links, children, parent, bin index).
struct SegmentAllocator::Chunk {
    size_t prev_foot;
    size_t head;
    Chunk* fd;
    Chunk* bk;
};

struct SegmentAllocator::TreeChunk {
    size_t prev_foot;
    size_t head;
    TreeChunk* fd;
    TreeChunk* bk;
    TreeChunk* child[2];
    TreeChunk* parent;
    size_t index;
};

namespace {

constexpr size_t PINUSE_BIT = 1;
constexpr size_t CINUSE_BIT = 2;
constexpr size_t INUSE_BITS = PINUSE_BIT | CINUSE_BIT;
constexpr size_t FLAG_BITS = 7;
constexpr size_t WORD = sizeof(size_t);
constexpr size_t FENCEPOST_HEAD = INUSE_BITS | WORD;
constexpr size_t SMALL_LINK_BYTES = 2 * WORD;
constexpr size_t TREE_LINK_BYTES = 6 * WORD;
constexpr size_t MAX_SIZE = ~size_t(0);
constexpr size_t HALF_MAX_SIZE = MAX_SIZE / 2;
// Growth and trimming move in units of the allocation granularity, which is
// 64 KB (or the page size when that is larger).
constexpr size_t MIN_GRANULARITY = 64 * 1024;

char* const FAILURE = reinterpret_cast<char*>(~uintptr_t(0));

template <typename C>
size_t chunk_size_of(const C* p) {
    return p->head & ~FLAG_BITS;
}
template <typename C>
bool cinuse(const C* p) {
    return (p->head & CINUSE_BIT) != 0;
}
template <typename C>
bool pinuse(const C* p) {
    return (p->head & PINUSE_BIT) != 0;
}
template <typename C>
C* chunk_plus(C* p, size_t offset) {
    return reinterpret_cast<C*>(reinterpret_cast<char*>(p) + offset);
}
template <typename C>
C* chunk_minus(C* p, size_t offset) {
    return reinterpret_cast<C*>(reinterpret_cast<char*>(p) - offset);
}
template <typename C>
C* next_chunk(C* p) {
    return chunk_plus(p, chunk_size_of(p));
}
template <typename C>
void* chunk_to_payload(C* p) {
    return reinterpret_cast<char*>(p) + 2 * WORD;
}
template <typename C>
C* payload_to_chunk(const void* payload) {
    return reinterpret_cast<C*>(const_cast<char*>(static_cast<const char*>(payload)) - 2 * WORD);
}

template <typename C>
void set_free_with_pinuse(C* p, size_t size, C* next) {
    next->head &= ~PINUSE_BIT;
    p->head = size | PINUSE_BIT;
    chunk_plus(p, size)->prev_foot = size;
}
template <typename C>
void set_size_and_pinuse_of_free_chunk(C* p, size_t size) {
    p->head = size | PINUSE_BIT;
    chunk_plus(p, size)->prev_foot = size;
}
template <typename C>
void set_inuse(C* p, size_t size) {
    p->head = (p->head & PINUSE_BIT) | size | CINUSE_BIT;
    chunk_plus(p, size)->head |= PINUSE_BIT;
}
template <typename C>
void set_inuse_and_pinuse(C* p, size_t size) {
    p->head = size | PINUSE_BIT | CINUSE_BIT;
    chunk_plus(p, size)->head |= PINUSE_BIT;
}
template <typename C>
void set_size_and_pinuse_of_inuse_chunk(C* p, size_t size) {
    p->head = size | PINUSE_BIT | CINUSE_BIT;
}

uint32_t bit_index(uint32_t x) { return static_cast<uint32_t>(__builtin_ctz(x)); }
uint32_t least_bit(uint32_t x) { return x & (0u - x); }
uint32_t left_bits(uint32_t x) { return (x << 1) | (0u - (x << 1)); }

// The system's page size and allocation granularity, set on first use; both
// must be powers of two.
struct SystemParameters {
    size_t page_size;
    size_t granularity;
    SystemParameters() : page_size(platform::page_size()), granularity(std::max(page_size, MIN_GRANULARITY)) {
        if (!is_power_of_two(page_size) || !is_power_of_two(granularity))
            std::abort();
    }
};

const SystemParameters& system_parameters() {
    static const SystemParameters parameters;
    return parameters;
}

size_t granularity_align(size_t s) { return align_up(s, system_parameters().granularity); }
size_t page_align(size_t s) { return align_up(s, system_parameters().page_size); }

} // namespace

// ---- Derived sizes ----------------------------------------------------------

size_t SegmentAllocator::min_chunk_size_for(size_t alignment) { return align_up(sizeof(Chunk), alignment); }

size_t SegmentAllocator::request_chunk_size(size_t bytes, size_t alignment) {
    size_t min_chunk = min_chunk_size_for(alignment);
    if (bytes < min_chunk - CHUNK_OVERHEAD - 1)
        return min_chunk;
    return align_up(bytes + CHUNK_OVERHEAD, alignment);
}

size_t SegmentAllocator::max_small_request_for(size_t alignment) {
    return (MIN_LARGE_SIZE - 1) - (alignment - 1) - CHUNK_OVERHEAD;
}

size_t SegmentAllocator::top_foot_size_for(size_t alignment) {
    size_t payload_offset = 2 * WORD;
    size_t misalignment = payload_offset & (alignment - 1);
    size_t offset = misalignment == 0 ? 0 : alignment - misalignment;
    return offset + align_up(sizeof(Segment) + CHUNK_OVERHEAD, alignment) + min_chunk_size_for(alignment);
}

size_t SegmentAllocator::state_size_for(size_t alignment) {
    return align_up(sizeof(SegmentAllocator) + CHUNK_OVERHEAD, alignment);
}

size_t SegmentAllocator::min_chunk_size() const { return min_chunk_size_for(_alignment); }
size_t SegmentAllocator::min_request() const { return min_chunk_size() - CHUNK_OVERHEAD - 1; }
size_t SegmentAllocator::max_request() const { return (0 - min_chunk_size()) << 2; }
size_t SegmentAllocator::max_small_request() const { return max_small_request_for(_alignment); }
size_t SegmentAllocator::pad_request(size_t bytes) const { return align_up(bytes + CHUNK_OVERHEAD, _alignment); }
size_t SegmentAllocator::request_to_size(size_t bytes) const {
    return bytes < min_request() ? min_chunk_size() : pad_request(bytes);
}
size_t SegmentAllocator::align_offset(const void* address) const {
    size_t misalignment = reinterpret_cast<uintptr_t>(address) & align_mask();
    return misalignment == 0 ? 0 : _alignment - misalignment;
}
SegmentAllocator::Chunk* SegmentAllocator::align_as_chunk(char* address) const {
    return reinterpret_cast<Chunk*>(address + align_offset(address + 2 * WORD));
}
size_t SegmentAllocator::top_foot_size() const { return top_foot_size_for(_alignment); }

// ---- Errors -----------------------------------------------------------------

void SegmentAllocator::corruption_error() const {
    // Broken links: nothing can be trusted any more.
    std::abort();
}

void SegmentAllocator::usage_error() const { platform::debugger_break(); }

// ---- Debug fill -------------------------------------------------------------

void SegmentAllocator::fill(void* address, size_t bytes) const { std::memset(address, DEBUG_FILL, bytes); }

void SegmentAllocator::fill_word(void* address) const { std::memset(address, DEBUG_FILL, WORD); }

// The link words of a free chunk of this size become ordinary free memory.
void SegmentAllocator::fill_links(Chunk* p, size_t size) const {
    size_t links = size < MIN_LARGE_SIZE ? SMALL_LINK_BYTES : TREE_LINK_BYTES;
    fill(chunk_to_payload(p), links);
}

// A free chunk about to be handed out: its bookkeeping (links and the foot in
// the next chunk's previous-foot word) becomes payload again. Runs before any
// split, which rewrites what it needs.
void SegmentAllocator::prepare_handout(Chunk* p, size_t free_size) const {
    if (!debug_fill())
        return;
    fill_links(p, free_size);
    fill_word(&chunk_plus(p, free_size)->prev_foot);
}

void SegmentAllocator::check_handout(void* payload) const {
    if (!debug_fill() || payload == nullptr)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(payload);
    size_t usable = usable_size(payload);
    bool bad = false;
    for (size_t i = 0; i < usable; ++i) {
        if (bytes[i] != DEBUG_FILL) {
            debug_printf("memory corruption at " KVL_HEAP_ADDRESS ", expected 0xFE, found 0x%X\n",
                              heap_address(bytes + i), static_cast<unsigned>(bytes[i]));
            bad = true;
        }
    }
    if (bad)
        platform::debugger_break();
}

// ---- Bins ---------------------------------------------------------------------

// A small bin's pair of links acts as the fd/bk of a fake chunk.
SegmentAllocator::Chunk* SegmentAllocator::small_bin_at(uint32_t index) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(&_small_bins[index * 2]) - 2 * WORD);
}

uint32_t SegmentAllocator::tree_index(size_t size) {
    size_t x = size >> TREE_BIN_SHIFT;
    if (x == 0)
        return 0;
    if (x > 0xFFFF)
        return TREE_BIN_COUNT - 1;
    uint32_t k = 31u - static_cast<uint32_t>(__builtin_clz(static_cast<uint32_t>(x)));
    return (k << 1) + static_cast<uint32_t>((size >> (k + (TREE_BIN_SHIFT - 1))) & 1);
}

uint32_t SegmentAllocator::left_shift_for_tree_index(uint32_t index) {
    if (index == TREE_BIN_COUNT - 1)
        return 0;
    return static_cast<uint32_t>(WORD * 8 - 1) - ((index >> 1) + TREE_BIN_SHIFT - 2);
}

void SegmentAllocator::insert_small_chunk(Chunk* p, size_t size) {
    uint32_t index = static_cast<uint32_t>(size >> SMALL_BIN_SHIFT);
    Chunk* bin = small_bin_at(index);
    Chunk* f = bin;
    if ((_small_map & (1u << index)) == 0)
        _small_map |= 1u << index;
    else if (ok_address(bin->fd))
        f = bin->fd;
    else
        corruption_error();
    bin->fd = p;
    f->bk = p;
    p->fd = f;
    p->bk = bin;
}

void SegmentAllocator::unlink_small_chunk(Chunk* p, size_t size) {
    Chunk* f = p->fd;
    Chunk* b = p->bk;
    uint32_t index = static_cast<uint32_t>(size >> SMALL_BIN_SHIFT);
    Chunk* bin = small_bin_at(index);
    if (f == b) {
        _small_map &= ~(1u << index);
    } else if ((f == bin || ok_address(f)) && (b == bin || ok_address(b))) {
        f->bk = b;
        b->fd = f;
    } else {
        corruption_error();
    }
}

void SegmentAllocator::unlink_first_small_chunk(Chunk* bin, Chunk* p, uint32_t index) {
    Chunk* f = p->fd;
    if (bin == f) {
        _small_map &= ~(1u << index);
    } else if (ok_address(f)) {
        bin->fd = f;
        f->bk = bin;
    } else {
        corruption_error();
    }
}

void SegmentAllocator::insert_large_chunk(TreeChunk* x, size_t size) {
    uint32_t index = tree_index(size);
    TreeChunk** head = tree_bin_at(index);
    x->index = index;
    x->child[0] = x->child[1] = nullptr;
    if ((_tree_map & (1u << index)) == 0) {
        _tree_map |= 1u << index;
        *head = x;
        x->parent = reinterpret_cast<TreeChunk*>(head);
        x->fd = x->bk = x;
        return;
    }
    TreeChunk* t = *head;
    size_t k = size << left_shift_for_tree_index(index);
    for (;;) {
        if (chunk_size_of(t) != size) {
            TreeChunk** c = &t->child[(k >> (WORD * 8 - 1)) & 1];
            k <<= 1;
            if (*c != nullptr) {
                t = *c;
            } else if (ok_address(c)) {
                *c = x;
                x->parent = t;
                x->fd = x->bk = x;
                return;
            } else {
                corruption_error();
            }
        } else {
            TreeChunk* f = t->fd;
            if (ok_address(t) && ok_address(f)) {
                t->fd = f->bk = x;
                x->fd = f;
                x->bk = t;
                x->parent = nullptr;
                return;
            }
            corruption_error();
        }
    }
}

void SegmentAllocator::unlink_large_chunk(TreeChunk* x) {
    TreeChunk* xp = x->parent;
    TreeChunk* r;
    if (x->bk != x) {
        TreeChunk* f = x->fd;
        r = x->bk;
        if (!ok_address(f))
            corruption_error();
        f->bk = r;
        r->fd = f;
    } else {
        TreeChunk** rp;
        if ((r = *(rp = &x->child[1])) != nullptr || (r = *(rp = &x->child[0])) != nullptr) {
            TreeChunk** cp;
            while (*(cp = &r->child[1]) != nullptr || *(cp = &r->child[0]) != nullptr)
                r = *(rp = cp);
            if (!ok_address(rp))
                corruption_error();
            *rp = nullptr;
        }
    }
    if (xp == nullptr)
        return;
    TreeChunk** head = tree_bin_at(static_cast<uint32_t>(x->index));
    if (x == *head) {
        if ((*head = r) == nullptr)
            _tree_map &= ~(1u << x->index);
    } else if (ok_address(xp)) {
        if (xp->child[0] == x)
            xp->child[0] = r;
        else
            xp->child[1] = r;
    } else {
        corruption_error();
    }
    if (r == nullptr)
        return;
    if (!ok_address(r))
        corruption_error();
    r->parent = xp;
    if (TreeChunk* c0 = x->child[0]) {
        if (!ok_address(c0))
            corruption_error();
        r->child[0] = c0;
        c0->parent = r;
    }
    if (TreeChunk* c1 = x->child[1]) {
        if (!ok_address(c1))
            corruption_error();
        r->child[1] = c1;
        c1->parent = r;
    }
}

void SegmentAllocator::insert_chunk(Chunk* p, size_t size) {
    if (size < MIN_LARGE_SIZE)
        insert_small_chunk(p, size);
    else
        insert_large_chunk(reinterpret_cast<TreeChunk*>(p), size);
}

void SegmentAllocator::unlink_chunk(Chunk* p, size_t size) {
    if (size < MIN_LARGE_SIZE)
        unlink_small_chunk(p, size);
    else
        unlink_large_chunk(reinterpret_cast<TreeChunk*>(p));
}

void SegmentAllocator::replace_dv(Chunk* p, size_t size) {
    if (_dv_size != 0)
        insert_chunk(_dv, _dv_size);
    _dv_size = size;
    _dv = p;
}

void SegmentAllocator::init_top(Chunk* p, size_t size) {
    size_t offset = align_offset(chunk_to_payload(p));
    p = chunk_plus(p, offset);
    size -= offset;
    _top = p;
    _top_size = size;
    p->head = size | PINUSE_BIT;
    // The fake head past the top keeps the last chunk from running off the end.
    chunk_plus(p, size)->head = top_foot_size();
    _trim_check = DEFAULT_TRIM_THRESHOLD;
}

void SegmentAllocator::init_bins() {
    for (uint32_t i = 0; i < SMALL_BIN_COUNT; ++i) {
        Chunk* bin = small_bin_at(i);
        bin->fd = bin->bk = bin;
    }
}

SegmentAllocator::Segment* SegmentAllocator::segment_holding(const void* address) {
    const char* a = static_cast<const char*>(address);
    for (Segment* sp = &_segment; sp != nullptr; sp = sp->next) {
        if (a >= sp->base && a < sp->base + sp->size)
            return sp;
    }
    return nullptr;
}

// ---- Creation -------------------------------------------------------------------

SegmentAllocator* SegmentAllocator::create(void* base, size_t capacity, size_t alignment, bool locked, bool debug,
                                           GrowthCallback growth, void* user_data) {
    (void)locked;
    if (alignment < 8 || !is_power_of_two(alignment))
        std::abort();
    size_t state_size = state_size_for(alignment);
    size_t top_foot = top_foot_size_for(alignment);
    if (capacity <= state_size + top_foot || capacity >= size_t(0) - (state_size + top_foot + system_parameters().page_size))
        return nullptr;
    char* tbase = static_cast<char*>(base);
    if (debug)
        std::memset(tbase, DEBUG_FILL, capacity);

    // The state record is the payload of the region's first chunk.
    size_t misalignment = reinterpret_cast<uintptr_t>(tbase + 2 * WORD) & (alignment - 1);
    Chunk* state_chunk = reinterpret_cast<Chunk*>(tbase + (misalignment == 0 ? 0 : alignment - misalignment));
    Chunk* top = chunk_plus(state_chunk, state_size);
    if (reinterpret_cast<char*>(top) + top_foot + min_chunk_size_for(alignment) > tbase + capacity)
        return nullptr;
    SegmentAllocator* m = new (chunk_to_payload(state_chunk)) SegmentAllocator();
    state_chunk->head = state_size | INUSE_BITS;
    m->_alignment = alignment;
    m->_segment.base = tbase;
    m->_least_address = tbase;
    m->_segment.size = capacity;
    m->_footprint = m->_max_footprint = capacity;
    m->_magic = MAGIC;
    m->_flags = debug ? FLAG_DEBUG_FILL : 0;
    m->_growth = growth;
    m->_user_data = user_data;
    m->_trim_check = DEFAULT_TRIM_THRESHOLD;
    m->init_bins();
    m->init_top(top, static_cast<size_t>((tbase + capacity) - reinterpret_cast<char*>(top)) - top_foot);
    return m;
}

// ---- Allocation -------------------------------------------------------------------

void* SegmentAllocator::tree_allocate_small(size_t nb) {
    uint32_t index = bit_index(least_bit(_tree_map));
    TreeChunk* v = *tree_bin_at(index);
    TreeChunk* t = v;
    size_t rsize = chunk_size_of(t) - nb;
    while ((t = t->child[0] != nullptr ? t->child[0] : t->child[1]) != nullptr) {
        size_t trem = chunk_size_of(t) - nb;
        if (trem < rsize) {
            rsize = trem;
            v = t;
        }
    }
    Chunk* vc = reinterpret_cast<Chunk*>(v);
    if (!ok_address(v))
        corruption_error();
    Chunk* r = chunk_plus(vc, nb);
    unlink_large_chunk(v);
    prepare_handout(vc, rsize + nb);
    if (rsize < min_chunk_size()) {
        set_inuse_and_pinuse(vc, rsize + nb);
    } else {
        set_size_and_pinuse_of_inuse_chunk(vc, nb);
        set_size_and_pinuse_of_free_chunk(r, rsize);
        replace_dv(r, rsize);
    }
    return chunk_to_payload(vc);
}

void* SegmentAllocator::tree_allocate_large(size_t nb) {
    TreeChunk* v = nullptr;
    size_t rsize = 0 - nb;
    uint32_t index = tree_index(nb);
    TreeChunk* t = *tree_bin_at(index);
    if ((_tree_map & (1u << index)) != 0 && t != nullptr) {
        // Walk the trie by the size's bits, remembering the best fit and the
        // deepest untaken right subtree.
        size_t sizebits = nb << left_shift_for_tree_index(index);
        TreeChunk* rst = nullptr;
        for (;;) {
            size_t trem = chunk_size_of(t) - nb;
            if (trem < rsize) {
                v = t;
                if ((rsize = trem) == 0)
                    break;
            }
            TreeChunk* rt = t->child[1];
            t = t->child[(sizebits >> (WORD * 8 - 1)) & 1];
            if (rt != nullptr && rt != t)
                rst = rt;
            if (t == nullptr) {
                t = rst;
                break;
            }
            sizebits <<= 1;
        }
    } else {
        t = nullptr;
    }
    if (t == nullptr && v == nullptr) {
        uint32_t leftbits = left_bits(1u << index) & _tree_map;
        if (leftbits != 0)
            t = *tree_bin_at(bit_index(least_bit(leftbits)));
    }
    while (t != nullptr) {
        size_t trem = chunk_size_of(t) - nb;
        if (trem < rsize) {
            rsize = trem;
            v = t;
        }
        t = t->child[0] != nullptr ? t->child[0] : t->child[1];
    }
    // The designated victim wins when it fits better.
    if (v == nullptr || rsize >= _dv_size - nb)
        return nullptr;
    if (!ok_address(v))
        corruption_error();
    Chunk* vc = reinterpret_cast<Chunk*>(v);
    Chunk* r = chunk_plus(vc, nb);
    unlink_large_chunk(v);
    prepare_handout(vc, rsize + nb);
    if (rsize < min_chunk_size()) {
        set_inuse_and_pinuse(vc, rsize + nb);
    } else {
        set_size_and_pinuse_of_inuse_chunk(vc, nb);
        set_size_and_pinuse_of_free_chunk(r, rsize);
        insert_chunk(r, rsize);
    }
    return chunk_to_payload(vc);
}

void* SegmentAllocator::internal_allocate(size_t bytes) {
    size_t nb;
    if (bytes <= max_small_request()) {
        nb = request_to_size(bytes);
        uint32_t index = static_cast<uint32_t>(nb >> SMALL_BIN_SHIFT);
        uint32_t smallbits = _small_map >> index;
        if ((smallbits & 3u) != 0) {
            // A chunk of exactly this size, or one word larger.
            index += ~smallbits & 1u;
            Chunk* bin = small_bin_at(index);
            Chunk* p = bin->fd;
            size_t size = size_t(index) << SMALL_BIN_SHIFT;
            unlink_first_small_chunk(bin, p, index);
            prepare_handout(p, size);
            set_inuse_and_pinuse(p, size);
            return chunk_to_payload(p);
        }
        if (nb > _dv_size) {
            if (smallbits != 0) {
                uint32_t leftbits = (smallbits << index) & left_bits(1u << index);
                uint32_t i = bit_index(least_bit(leftbits));
                Chunk* bin = small_bin_at(i);
                Chunk* p = bin->fd;
                size_t size = size_t(i) << SMALL_BIN_SHIFT;
                unlink_first_small_chunk(bin, p, i);
                prepare_handout(p, size);
                size_t rsize = size - nb;
                if (rsize < min_chunk_size()) {
                    set_inuse_and_pinuse(p, size);
                } else {
                    set_size_and_pinuse_of_inuse_chunk(p, nb);
                    Chunk* r = chunk_plus(p, nb);
                    set_size_and_pinuse_of_free_chunk(r, rsize);
                    replace_dv(r, rsize);
                }
                return chunk_to_payload(p);
            }
            if (_tree_map != 0) {
                if (void* mem = tree_allocate_small(nb))
                    return mem;
            }
        }
    } else if (bytes >= max_request()) {
        nb = MAX_SIZE; // fails in system_allocate
    } else {
        nb = pad_request(bytes);
        if (_tree_map != 0) {
            if (void* mem = tree_allocate_large(nb))
                return mem;
        }
    }

    if (nb <= _dv_size) {
        size_t rsize = _dv_size - nb;
        Chunk* p = _dv;
        prepare_handout(p, _dv_size);
        if (rsize >= min_chunk_size()) {
            Chunk* r = _dv = chunk_plus(p, nb);
            _dv_size = rsize;
            set_size_and_pinuse_of_free_chunk(r, rsize);
            set_size_and_pinuse_of_inuse_chunk(p, nb);
        } else {
            size_t dvs = _dv_size;
            _dv_size = 0;
            _dv = nullptr;
            set_inuse_and_pinuse(p, dvs);
        }
        return chunk_to_payload(p);
    }
    if (nb < _top_size) {
        size_t rsize = _top_size -= nb;
        Chunk* p = _top;
        Chunk* r = _top = chunk_plus(p, nb);
        r->head = rsize | PINUSE_BIT;
        set_size_and_pinuse_of_inuse_chunk(p, nb);
        return chunk_to_payload(p);
    }
    return system_allocate(nb);
}

void* SegmentAllocator::system_allocate(size_t nb) {
    if (nb == MAX_SIZE || nb > MAX_SIZE - top_foot_size() - 1)
        return nullptr;
    char* tbase = FAILURE;
    size_t tsize = 0;
    size_t needed = nb + top_foot_size() + 1;

    if ((_flags & FLAG_NONCONTIGUOUS) == 0 && _growth != nullptr) {
        char* br = FAILURE;
        Segment* ss = _top == nullptr ? nullptr : segment_holding(_top);
        size_t asize = 0;
        if (ss == nullptr) {
            char* base = _growth(0, _user_data);
            if (base != FAILURE) {
                asize = granularity_align(needed);
                uintptr_t b = reinterpret_cast<uintptr_t>(base);
                if ((b & (system_parameters().page_size - 1)) != 0)
                    asize += page_align(b) - b;
                if (asize < HALF_MAX_SIZE && (br = _growth(static_cast<ptrdiff_t>(asize), _user_data)) == base) {
                    tbase = base;
                    tsize = asize;
                }
            }
        } else {
            asize = granularity_align(needed - _top_size);
            if (asize < HALF_MAX_SIZE && (br = _growth(static_cast<ptrdiff_t>(asize), _user_data)) == ss->base + ss->size) {
                tbase = br;
                tsize = asize;
            }
        }
        if (tbase == FAILURE) {
            // Use what was obtained, topped up when it falls short.
            if (br != FAILURE && asize < HALF_MAX_SIZE && asize < needed) {
                size_t esize = granularity_align(needed - asize);
                if (esize < HALF_MAX_SIZE) {
                    char* end = _growth(static_cast<ptrdiff_t>(esize), _user_data);
                    if (end != FAILURE) {
                        asize += esize;
                    } else {
                        _growth(-static_cast<ptrdiff_t>(asize), _user_data);
                        br = FAILURE;
                    }
                }
            }
            if (br != FAILURE) {
                tbase = br;
                tsize = asize;
            } else {
                _flags |= FLAG_NONCONTIGUOUS;
            }
        }
    }

    if (tbase == FAILURE && _growth != nullptr) {
        size_t asize = granularity_align(needed);
        if (asize < HALF_MAX_SIZE) {
            char* br = _growth(static_cast<ptrdiff_t>(asize), _user_data);
            char* end = _growth(0, _user_data);
            if (br != FAILURE && end != FAILURE && br < end) {
                size_t ssize = static_cast<size_t>(end - br);
                if (ssize > nb + top_foot_size()) {
                    tbase = br;
                    tsize = ssize;
                }
            }
        }
    }

    if (tbase == FAILURE)
        return nullptr;

    if ((_footprint += tsize) > _max_footprint)
        _max_footprint = _footprint;

    Segment* sp = &_segment;
    while (sp != nullptr && tbase != sp->base + sp->size)
        sp = sp->next;
    if (sp != nullptr && _top != nullptr && reinterpret_cast<char*>(_top) >= sp->base &&
        reinterpret_cast<char*>(_top) < sp->base + sp->size) {
        // The new memory continues the top's segment.
        if (debug_fill())
            fill_word(&chunk_plus(_top, _top_size)->head);
        sp->size += tsize;
        init_top(_top, _top_size + tsize);
    } else {
        if (tbase < _least_address)
            _least_address = tbase;
        sp = &_segment;
        while (sp != nullptr && sp->base != tbase + tsize)
            sp = sp->next;
        if (sp != nullptr) {
            char* old_base = sp->base;
            sp->base = tbase;
            sp->size += tsize;
            return prepend_allocate(tbase, old_base, nb);
        }
        add_segment(tbase, tsize);
    }

    if (nb < _top_size) {
        size_t rsize = _top_size -= nb;
        Chunk* p = _top;
        Chunk* r = _top = chunk_plus(p, nb);
        r->head = rsize | PINUSE_BIT;
        set_size_and_pinuse_of_inuse_chunk(p, nb);
        return chunk_to_payload(p);
    }
    return nullptr;
}

void* SegmentAllocator::prepend_allocate(char* new_base, char* old_base, size_t nb) {
    Chunk* p = align_as_chunk(new_base);
    Chunk* old_first = align_as_chunk(old_base);
    size_t psize = static_cast<size_t>(reinterpret_cast<char*>(old_first) - reinterpret_cast<char*>(p));
    Chunk* q = chunk_plus(p, nb);
    size_t qsize = psize - nb;
    set_size_and_pinuse_of_inuse_chunk(p, nb);
    if (old_first == _top) {
        size_t tsize = _top_size += qsize;
        _top = q;
        q->head = tsize | PINUSE_BIT;
    } else if (old_first == _dv) {
        size_t dsize = _dv_size += qsize;
        _dv = q;
        set_size_and_pinuse_of_free_chunk(q, dsize);
    } else {
        if (!cinuse(old_first)) {
            size_t nsize = chunk_size_of(old_first);
            unlink_chunk(old_first, nsize);
            if (debug_fill()) {
                fill_links(old_first, nsize);
                fill_word(&old_first->head);
            }
            old_first = chunk_plus(old_first, nsize);
            qsize += nsize;
        }
        set_free_with_pinuse(q, qsize, old_first);
        insert_chunk(q, qsize);
    }
    return chunk_to_payload(p);
}

void SegmentAllocator::add_segment(char* tbase, size_t tsize) {
    // The old top's end holds the old segment's record and fence posts; what
    // is left of the old top goes to a bin.
    char* old_top = reinterpret_cast<char*>(_top);
    Segment* old_sp = segment_holding(old_top);
    char* old_end = old_sp->base + old_sp->size;
    size_t ssize = pad_request(sizeof(Segment));
    char* raw = old_end - (ssize + 4 * WORD + align_mask());
    size_t offset = align_offset(raw + 2 * WORD);
    char* asp = raw + offset;
    char* csp = asp < old_top + min_chunk_size() ? old_top : asp;
    Chunk* sp = reinterpret_cast<Chunk*>(csp);
    Segment* ss = static_cast<Segment*>(chunk_to_payload(sp));
    Chunk* tnext = chunk_plus(sp, ssize);
    Chunk* p = tnext;

    init_top(reinterpret_cast<Chunk*>(tbase), tsize - top_foot_size());

    set_size_and_pinuse_of_inuse_chunk(sp, ssize);
    *ss = _segment;
    _segment.base = tbase;
    _segment.size = tsize;
    _segment.flags = 0;
    _segment.next = ss;

    for (;;) {
        Chunk* nextp = chunk_plus(p, WORD);
        p->head = FENCEPOST_HEAD;
        if (reinterpret_cast<char*>(&nextp->head) < old_end)
            p = nextp;
        else
            break;
    }

    if (csp != old_top) {
        Chunk* q = reinterpret_cast<Chunk*>(old_top);
        size_t psize = static_cast<size_t>(csp - old_top);
        Chunk* tn = chunk_plus(q, psize);
        set_free_with_pinuse(q, psize, tn);
        insert_chunk(q, psize);
    }
}

bool SegmentAllocator::system_trim(size_t pad) {
    size_t released = 0;
    if (pad < max_request() && _top != nullptr && _growth != nullptr) {
        pad += top_foot_size();
        if (_top_size > pad) {
            size_t unit = system_parameters().granularity;
            size_t extra = ((_top_size - pad + (unit - 1)) / unit - 1) * unit;
            Segment* sp = segment_holding(_top);
            if (extra >= HALF_MAX_SIZE)
                extra = HALF_MAX_SIZE + 1 - unit;
            if (extra != 0) {
                char* old_br = _growth(0, _user_data);
                if (old_br == sp->base + sp->size) {
                    char* rel_br = _growth(-static_cast<ptrdiff_t>(extra), _user_data);
                    char* new_br = _growth(0, _user_data);
                    if (rel_br != FAILURE && new_br != FAILURE && new_br < old_br)
                        released = static_cast<size_t>(old_br - new_br);
                }
            }
            if (released != 0) {
                sp->size -= released;
                _footprint -= released;
                init_top(_top, _top_size - released);
            }
        }
    }
    if (released == 0)
        _trim_check = MAX_SIZE;
    return released != 0;
}

// ---- Release ------------------------------------------------------------------------

void SegmentAllocator::internal_free(void* payload) {
    Chunk* p = payload_to_chunk<Chunk>(payload);
    if (!ok_address(p) || !cinuse(p)) {
        usage_error();
        return;
    }
    size_t psize = chunk_size_of(p);
    Chunk* next = chunk_plus(p, psize);
    if (!(reinterpret_cast<char*>(p) < reinterpret_cast<char*>(next)) || !pinuse(next)) {
        usage_error();
        return;
    }
    if (!pinuse(p)) {
        size_t prevsize = p->prev_foot;
        if (prevsize > static_cast<size_t>(reinterpret_cast<char*>(p) - _least_address)) {
            usage_error();
            return;
        }
    }
    if (debug_fill())
        fill(payload, psize - CHUNK_OVERHEAD);

    if (!pinuse(p)) {
        size_t prevsize = p->prev_foot;
        Chunk* prev = chunk_minus(p, prevsize);
        if (debug_fill()) {
            fill_word(&p->prev_foot);
            fill_word(&p->head);
        }
        psize += prevsize;
        p = prev;
        if (p != _dv) {
            unlink_chunk(p, prevsize);
            if (debug_fill())
                fill_links(p, prevsize);
        } else if ((next->head & INUSE_BITS) == INUSE_BITS) {
            _dv_size = psize;
            set_free_with_pinuse(p, psize, next);
            return;
        }
    }

    if (!cinuse(next)) {
        if (next == _top) {
            size_t tsize = _top_size += psize;
            if (debug_fill())
                fill_word(&next->head);
            _top = p;
            p->head = tsize | PINUSE_BIT;
            if (p == _dv) {
                _dv = nullptr;
                _dv_size = 0;
            }
            if (tsize > _trim_check)
                system_trim(0);
            return;
        }
        if (next == _dv) {
            size_t dsize = _dv_size += psize;
            if (debug_fill())
                fill_word(&next->head);
            _dv = p;
            set_size_and_pinuse_of_free_chunk(p, dsize);
            return;
        }
        size_t nsize = chunk_size_of(next);
        psize += nsize;
        unlink_chunk(next, nsize);
        if (debug_fill()) {
            fill_links(next, nsize);
            fill_word(&next->head);
        }
        set_size_and_pinuse_of_free_chunk(p, psize);
        if (p == _dv) {
            _dv_size = psize;
            return;
        }
    } else {
        set_free_with_pinuse(p, psize, next);
    }
    insert_chunk(p, psize);
}

void* SegmentAllocator::internal_resize(void* payload, size_t bytes) {
    if (bytes >= max_request())
        return nullptr;
    Chunk* oldp = payload_to_chunk<Chunk>(payload);
    size_t oldsize = chunk_size_of(oldp);
    Chunk* next = chunk_plus(oldp, oldsize);
    if (!ok_address(oldp) || !cinuse(oldp) || !(reinterpret_cast<char*>(oldp) < reinterpret_cast<char*>(next)) ||
        !pinuse(next)) {
        usage_error();
        return nullptr;
    }
    size_t nb = request_to_size(bytes);
    if (oldsize >= nb) {
        // Shrink in place; a remainder large enough is split off and freed.
        if (debug_fill() && oldsize - CHUNK_OVERHEAD > bytes)
            fill(static_cast<char*>(payload) + bytes, oldsize - CHUNK_OVERHEAD - bytes);
        size_t rsize = oldsize - nb;
        if (rsize >= min_chunk_size()) {
            Chunk* remainder = chunk_plus(oldp, nb);
            set_inuse(oldp, nb);
            set_inuse(remainder, rsize);
            internal_free(chunk_to_payload(remainder));
        }
        return payload;
    }
    if (next == _top && oldsize + _top_size > nb) {
        size_t newsize = oldsize + _top_size;
        size_t newtopsize = newsize - nb;
        Chunk* newtop = chunk_plus(oldp, nb);
        if (debug_fill())
            fill_word(&next->head);
        set_inuse(oldp, nb);
        newtop->head = newtopsize | PINUSE_BIT;
        _top = newtop;
        _top_size = newtopsize;
        return payload;
    }
    void* fresh = internal_allocate(bytes);
    if (fresh == nullptr)
        return nullptr;
    check_handout(fresh);
    size_t old_usable = oldsize - CHUNK_OVERHEAD;
    std::memcpy(fresh, payload, old_usable < bytes ? old_usable : bytes);
    internal_free(payload);
    return fresh;
}

void* SegmentAllocator::internal_allocate_aligned(size_t alignment, size_t bytes) {
    if (alignment <= _alignment)
        return internal_allocate(bytes);
    if (alignment < min_chunk_size())
        alignment = min_chunk_size();
    if (!is_power_of_two(alignment)) {
        size_t a = _alignment << 1;
        while (a < alignment)
            a <<= 1;
        alignment = a;
    }
    if (bytes >= max_request() - alignment)
        return nullptr;
    size_t nb = request_to_size(bytes);
    size_t request = nb + alignment + min_chunk_size() - CHUNK_OVERHEAD;
    char* mem = static_cast<char*>(internal_allocate(request));
    if (mem == nullptr)
        return nullptr;
    void* leader = nullptr;
    void* trailer = nullptr;
    Chunk* p = payload_to_chunk<Chunk>(mem);
    if ((reinterpret_cast<uintptr_t>(mem) % alignment) != 0) {
        // Move to the first aligned spot that leaves a whole chunk in front.
        char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mem) + alignment - 1) & ~(alignment - 1));
        char* br = aligned - 2 * WORD;
        char* pos = static_cast<size_t>(br - reinterpret_cast<char*>(p)) >= min_chunk_size() ? br : br + alignment;
        Chunk* newp = reinterpret_cast<Chunk*>(pos);
        size_t leadsize = static_cast<size_t>(pos - reinterpret_cast<char*>(p));
        size_t newsize = chunk_size_of(p) - leadsize;
        set_inuse(newp, newsize);
        set_inuse(p, leadsize);
        leader = chunk_to_payload(p);
        p = newp;
    }
    size_t size = chunk_size_of(p);
    if (size > nb + min_chunk_size()) {
        size_t remainder_size = size - nb;
        Chunk* remainder = chunk_plus(p, nb);
        set_inuse(p, nb);
        set_inuse(remainder, remainder_size);
        trailer = chunk_to_payload(remainder);
    }
    if (leader != nullptr)
        internal_free(leader);
    if (trailer != nullptr)
        internal_free(trailer);
    return chunk_to_payload(p);
}

// ---- Public operations ----------------------------------------------------------------

void* SegmentAllocator::allocate(SegmentAllocator* m, size_t bytes) {
    void* mem = m->internal_allocate(bytes);
    m->check_handout(mem);
    return mem;
}

void* SegmentAllocator::allocate_aligned(SegmentAllocator* m, size_t alignment, size_t bytes) {
    void* mem = m->internal_allocate_aligned(alignment, bytes);
    m->check_handout(mem);
    return mem;
}

void SegmentAllocator::free(SegmentAllocator* m, void* payload) {
    if (payload != nullptr)
        m->internal_free(payload);
}

void* SegmentAllocator::resize(SegmentAllocator* m, void* payload, size_t bytes) {
    if (payload == nullptr)
        return allocate(m, bytes);
    return m->internal_resize(payload, bytes);
}

size_t SegmentAllocator::usable_size(const void* payload) {
    if (payload == nullptr)
        return 0;
    const Chunk* p = payload_to_chunk<Chunk>(payload);
    return cinuse(p) ? chunk_size_of(p) - CHUNK_OVERHEAD : 0;
}

size_t SegmentAllocator::chunk_size(const void* payload) {
    if (payload == nullptr)
        return 0;
    const Chunk* p = payload_to_chunk<Chunk>(payload);
    return cinuse(p) ? chunk_size_of(p) : 0;
}

// ---- Walk -------------------------------------------------------------------------------

size_t SegmentAllocator::walk_chunks(uint32_t kinds, WalkCallback callback, void* user_data, bool& stopped) {
    size_t visited = 0;
    Chunk* state_chunk = payload_to_chunk<Chunk>(this);
    for (Segment* sp = &_segment; sp != nullptr && !stopped; sp = sp->next) {
        Chunk* q = align_as_chunk(sp->base);
        if (q == state_chunk)
            q = next_chunk(q);
        char* end = sp->base + sp->size;
        while (reinterpret_cast<char*>(q) < end && q != _top && q->head != FENCEPOST_HEAD) {
            size_t size = chunk_size_of(q);
            if (cinuse(q)) {
                ++visited;
                if (!callback(chunk_to_payload(q), size, WALK_USED, user_data)) {
                    stopped = true;
                    return visited;
                }
            } else if ((kinds & WALK_FREE) != 0) {
                ++visited;
                if (!callback(chunk_to_payload(q), size, WALK_FREE, user_data)) {
                    stopped = true;
                    return visited;
                }
            }
            q = next_chunk(q);
        }
    }
    return visited;
}

size_t SegmentAllocator::walk_tree(TreeChunk* t, WalkCallback callback, void* user_data, bool& stopped) {
    size_t visited = 0;
    TreeChunk* u = t;
    do {
        ++visited;
        if (!callback(chunk_to_payload(u), chunk_size_of(u), WALK_FREE, user_data)) {
            stopped = true;
            return visited;
        }
        if (u->parent != nullptr) {
            for (TreeChunk* child : {u->child[0], u->child[1]}) {
                if (child != nullptr) {
                    visited += walk_tree(child, callback, user_data, stopped);
                    if (stopped)
                        return visited;
                }
            }
        }
        u = u->fd;
    } while (u != t);
    return visited;
}

size_t SegmentAllocator::walk_bins(WalkCallback callback, void* user_data, bool& stopped) {
    size_t visited = 0;
    if (_dv_size != 0) {
        ++visited;
        if (!callback(chunk_to_payload(_dv), _dv_size, WALK_FREE, user_data)) {
            stopped = true;
            return visited;
        }
    }
    for (uint32_t i = 0; i < SMALL_BIN_COUNT; ++i) {
        if ((_small_map & (1u << i)) == 0)
            continue;
        Chunk* bin = small_bin_at(i);
        for (Chunk* p = bin->fd; p != bin; p = p->fd) {
            ++visited;
            if (!callback(chunk_to_payload(p), chunk_size_of(p), WALK_FREE, user_data)) {
                stopped = true;
                return visited;
            }
        }
    }
    for (uint32_t i = 0; i < TREE_BIN_COUNT; ++i) {
        if ((_tree_map & (1u << i)) == 0)
            continue;
        visited += walk_tree(_tree_bins[i], callback, user_data, stopped);
        if (stopped)
            return visited;
    }
    return visited;
}

size_t SegmentAllocator::walk(SegmentAllocator* m, uint32_t kinds, WalkCallback callback, void* user_data) {
    if (m->_top == nullptr)
        return 0;
    bool stopped = false;
    size_t visited = 0;
    if ((kinds & WALK_USED) != 0)
        visited += m->walk_chunks(kinds, callback, user_data, stopped);
    else if ((kinds & WALK_FREE) != 0)
        visited += m->walk_bins(callback, user_data, stopped);
    if (!stopped && (kinds & WALK_TOP) != 0) {
        ++visited;
        callback(m->_top, m->_top_size, WALK_TOP, user_data);
    }
    return visited;
}

} // namespace kvl
