#pragma once
// InstanceIdObject: every object of the family T gets the next value of one
// counter over all of T's objects made so far.
#include <atomic>
#include <cstdint>

namespace kvl {

template <class T>
class InstanceIdObject {
public:
    InstanceIdObject() : _instance_id(s_created.fetch_add(1, std::memory_order_relaxed)) {}
    InstanceIdObject(const InstanceIdObject&) : InstanceIdObject() {}
    InstanceIdObject& operator=(const InstanceIdObject&) { return *this; }

    uint32_t instance_id() const { return _instance_id; }

private:
    uint32_t _instance_id;
    inline static std::atomic<uint32_t> s_created{0};
};

} // namespace kvl
