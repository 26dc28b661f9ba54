#pragma once
// Places for objects the frame walks one after another (scene objects,
// bodies), by size. Objects of one size made one after another lie side by
// side in blocks, so that the walks over them read memory in the order they
// were made instead of scattered among everything else allocated as units
// are made. A new object takes the lowest free place of its size, so that
// objects made in turn keep that order after others of their size have gone;
// blocks stay for the life of the process. Sizes above the largest class go
// to the heap.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace kvl {

class SizeClassPool {
public:
    static constexpr std::size_t STEP = 16;
    static constexpr std::size_t LARGEST = 2048;
    static constexpr std::size_t PER_BLOCK = 64;
    static constexpr std::size_t BLOCK_ALIGNMENT = 64;

    SizeClassPool() = default;
    // Gives the blocks back: only for a pool whose objects are all gone.
    ~SizeClassPool();
    SizeClassPool(const SizeClassPool&) = delete;
    SizeClassPool& operator=(const SizeClassPool&) = delete;

    // Throws what the global operator new throws when the heap has no room.
    void* take(std::size_t size);
    // Memory from take, or null; any thread.
    void give(void* memory) noexcept;
    // Whether the memory lies in one of the pool's blocks.
    bool holds(const void* memory) const;

private:
    struct Block {
        char* begin;
        std::uint64_t free; // a bit a place
    };
    struct SizeClass {
        std::vector<Block> blocks; // by address
        std::size_t first_with_room = 0; // no block before it has a free place
    };
    struct Extent {
        const char* begin;
        const char* end;
        std::size_t size_class;
    };
    // The extent holding the memory, or null; under the lock.
    const Extent* extent_of(const void* memory) const;
    void* take_new_block(SizeClass& c, std::size_t size_class);

    mutable std::mutex _lock;
    SizeClass _classes[LARGEST / STEP + 1];
    std::vector<Extent> _extents; // every block, by address
};

// Class-specific allocation functions over one pool per family: a class
// derives from it, and so do the classes derived from it. Without the
// engine's own global heap (the sanitizer builds, which check each object on
// its own) the class keeps the global functions.
template <class Family>
struct PooledAllocation {
#if KVL_REPLACE_GLOBAL_NEW
    static SizeClassPool& size_class_pool() {
        // Never destroyed: objects may still go in static destructors.
        static SizeClassPool* pool = new SizeClassPool;
        return *pool;
    }
    static void* operator new(std::size_t size) { return size_class_pool().take(size); }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        try {
            return size_class_pool().take(size);
        } catch (...) {
            return nullptr;
        }
    }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    // Places are aligned to 16 bytes: an over-aligned class goes to the heap.
    static void* operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
    static void operator delete(void* memory) noexcept { size_class_pool().give(memory); }
    static void operator delete(void* memory, const std::nothrow_t&) noexcept { size_class_pool().give(memory); }
    static void operator delete(void* memory, std::align_val_t alignment) noexcept {
        ::operator delete(memory, alignment);
    }
    static void operator delete(void*, void*) noexcept {}
#endif
};

} // namespace kvl
