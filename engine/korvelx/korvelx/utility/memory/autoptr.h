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
    // refuse null.
    static void retain(ReferenceCounted* object);
    static void release(ReferenceCounted* object);
};

// Queues one release of the object for the next flush; returns the object.
ReferenceCounted* release_deferred(ReferenceCounted* object);
// The program-wide list that release_deferred fills; the frame flushes it.
std::vector<ReferenceCounted*>& deferred_release_list();
// Releases every element once and leaves the vector empty.
void release_all(std::vector<ReferenceCounted*>& objects);

} // namespace kvl
