#pragma once
// Caps how many bodies of "pooled" templates hold an actor at a time: when
// one more gets an actor beyond the cap, the oldest that still has one is
// switched off and hidden. One pool is shared by every pooled body; it
// lives from the first such body to the last.
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ps3_name_collision {
class Body;
}

class BodyPool {
public:
    BodyPool();

    // The shared pool, made by the first user; the last user's release
    // deletes it.
    static BodyPool* acquire();
    static void release();
    static BodyPool* shared();

    // A pooled body got an actor.
    void add(ps3_name_collision::Body& body);
    // A pooled body released its actor.
    void lower_active() { --_active; }

    int32_t active() const { return _active; }
    int32_t limit() const { return _limit; }
    size_t num_entries() const { return _count; }
    size_t capacity() const { return _ring.size(); }
    // The body of the entry, oldest first; null when it is gone.
    ps3_name_collision::Body* entry(size_t index) const;

private:
    // Hides the body's renderable objects and disables it.
    void evict(ps3_name_collision::Body& body);
    void push(const kvl::WeakPointer<ps3_name_collision::Body>& handle);
    void grow();
    // Each live body with an actor once, in order.
    void compact();
    // Drops front entries that name no live body with an actor.
    void drop_dead_front();
    void pop_front();
    static int32_t current_limit();

    std::vector<kvl::WeakPointer<ps3_name_collision::Body>> _ring;
    size_t _first = 0;
    size_t _count = 0;
    int32_t _active = 0;
    int32_t _limit = 0;
};
