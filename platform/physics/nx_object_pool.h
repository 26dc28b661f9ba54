#pragma once
// Storage for the scene's Bullet objects of one kind, in blocks: objects made
// one after another lie side by side in memory, in the order Bullet's own
// loops over the world walk them. The lowest freed place takes the next
// object made, so that objects made in turn keep that order after others of
// their kind have gone.
// The blocks come from Bullet's allocator, the SDK's when it was given one.
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace nxbt {

template <class T>
class ObjectPool;

// Gives an object back to its pool; a holder may name it where T is only
// declared.
template <class T>
struct PoolRelease {
    ObjectPool<T>* pool = nullptr;
    void operator()(T* object) const;
};
template <class T>
using PoolHandle = std::unique_ptr<T, PoolRelease<T>>;

template <class T>
class ObjectPool {
public:
    static constexpr size_t PerBlock = 64;

    ObjectPool() = default;
    // Every object went back before its pool ends.
    ~ObjectPool() {
        for (Slot* block : _blocks)
            btAlignedFree(block);
    }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    template <class... Args>
    PoolHandle<T> make(Args&&... args) {
        void* place = take();
        try {
            return PoolHandle<T>(new (place) T(std::forward<Args>(args)...), PoolRelease<T>{this});
        } catch (...) {
            _free.push_back(place);
            throw;
        }
    }

private:
    // Bullet's objects keep 16-byte vectors.
    struct alignas(alignof(T) > 16 ? alignof(T) : 16) Slot {
        unsigned char bytes[sizeof(T)];
    };

    void* take() {
        if (!_free.empty()) {
            std::pop_heap(_free.begin(), _free.end(), LowerFirst());
            void* place = _free.back();
            _free.pop_back();
            return place;
        }
        if (_blocks.empty() || _usedInLast == PerBlock) {
            // A release then never grows the free list.
            _blocks.reserve(_blocks.size() + 1);
            _free.reserve((_blocks.size() + 1) * PerBlock);
            void* block = btAlignedAlloc(static_cast<int>(sizeof(Slot) * PerBlock), static_cast<int>(alignof(Slot)));
            if (!block)
                throw std::bad_alloc();
            _blocks.push_back(static_cast<Slot*>(block));
            _usedInLast = 0;
        }
        return &_blocks.back()[_usedInLast++];
    }
    friend struct PoolRelease<T>;
    void release(T* object) {
        object->~T();
        _free.push_back(object);
        std::push_heap(_free.begin(), _free.end(), LowerFirst());
    }
    // Orders the free places as a heap whose top is the lowest address.
    struct LowerFirst {
        bool operator()(const void* a, const void* b) const { return std::greater<const void*>()(a, b); }
    };

    std::vector<Slot*> _blocks;
    std::vector<void*> _free;
    size_t _usedInLast = PerBlock;
};

template <class T>
void PoolRelease<T>::operator()(T* object) const {
    pool->release(object);
}

} // namespace nxbt
