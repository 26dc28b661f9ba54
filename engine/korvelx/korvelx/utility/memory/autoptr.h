#pragma once
// Intrusively counted objects, and the list of references to drop at the next safe
// point of the frame.
#include <atomic>
#include <cstdint>
#include <vector>

namespace kvl {

class ReferenceCounted {
public:
    ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) {}
    ReferenceCounted& operator=(const ReferenceCounted&) { return *this; }
    virtual ~ReferenceCounted() = default;

    int32_t reference_count() const { return _count.load(std::memory_order_acquire); }

private:
    friend struct AutoPtr;
    std::atomic<int32_t> _count{0};
};

struct AutoPtr {
    // Raise or lower the count; release deletes the object at 0 or below. Both
    // refuse null. Inline: packets and transmissions are counted several times
    // per message.
    static void retain(ReferenceCounted* object) {
        if (!object) [[unlikely]]
            refuse_null_retain();
        object->_count.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(ReferenceCounted* object) {
        if (!object) [[unlikely]]
            refuse_null_release();
        if (object->_count.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0)
            destroy(object);
    }

private:
    // Out of line: the deletion is rare beside the counting.
    static void destroy(ReferenceCounted* object);
    [[noreturn]] static void refuse_null_retain();
    [[noreturn]] static void refuse_null_release();
};

// Queues one release of the object for the next flush; returns the object.
ReferenceCounted* release_deferred(ReferenceCounted* object);
// The program-wide list that release_deferred fills; the frame flushes it.
std::vector<ReferenceCounted*>& deferred_release_list();
// Releases every element once and leaves the vector empty.
void release_all(std::vector<ReferenceCounted*>& objects);

} // namespace kvl
