#include "korvelx/utility/threads/shared_count.h"

#include "platform/threads/critical_section.h"

#include <vector>

namespace kvl {

namespace {

// A slot in use holds its count; a free slot holds the index of the next free one.
// The free list is empty when the head equals the number of slots.
struct SharedCountTable {
    platform::CriticalSection lock{4000};
    std::vector<int32_t> slots;
    uint32_t head = 0;
};

SharedCountTable& table() {
    // Never destroyed: counted objects may be released by static destructors.
    static SharedCountTable* t = new SharedCountTable();
    return *t;
}

} // namespace

uint32_t shared_count_allocate() {
    SharedCountTable& t = table();
    platform::ScopedLock hold(t.lock);
    if (t.head == t.slots.size()) {
        t.slots.push_back(1);
        t.head = static_cast<uint32_t>(t.slots.size());
        return t.head - 1;
    }
    const uint32_t index = t.head;
    t.head = static_cast<uint32_t>(t.slots[index]);
    t.slots[index] = 1;
    return index;
}

int32_t shared_count_add_ref(uint32_t index) {
    SharedCountTable& t = table();
    platform::ScopedLock hold(t.lock);
    return ++t.slots[index];
}

int32_t shared_count_release(uint32_t index) {
    SharedCountTable& t = table();
    platform::ScopedLock hold(t.lock);
    if (t.slots[index] == 1) {
        t.slots[index] = static_cast<int32_t>(t.head);
        t.head = index;
        return 0;
    }
    return --t.slots[index];
}

int32_t shared_count_value(uint32_t index) {
    SharedCountTable& t = table();
    platform::ScopedLock hold(t.lock);
    return t.slots[index];
}

} // namespace kvl
