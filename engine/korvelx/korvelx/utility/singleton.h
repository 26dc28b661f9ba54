#pragma once
// Base of the engine's process-wide objects: one instance pointer per class
// (and tag). The derived constructor registers the object; the base
// destructor clears the pointer when it still points at this object.
#include <atomic>

namespace kvl {

struct EmptySingeltonTagStruct {};

template <class T, class Tag = EmptySingeltonTagStruct>
class Singleton {
public:
    static T* instance() { return s_instance.load(std::memory_order_acquire); }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;

    ~Singleton() {
        // The base address is kept beside the instance so that the check needs
        // no conversion of a pointer to a half-destroyed object.
        const Singleton* self = this;
        if (s_base.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel))
            s_instance.store(nullptr, std::memory_order_release);
    }

    // Called by the derived constructor, usually first thing.
    static void register_instance(T* object) {
        s_base.store(static_cast<const Singleton*>(object), std::memory_order_release);
        s_instance.store(object, std::memory_order_release);
    }

private:
    inline static std::atomic<T*> s_instance{nullptr};
    inline static std::atomic<const Singleton*> s_base{nullptr};
};

} // namespace kvl
