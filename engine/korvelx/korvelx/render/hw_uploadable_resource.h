#pragma once
// HwUploadableResource: data that the render device copies into buffers of
// its own. Whoever still needs the CPU copy holds a use; when the last use
// goes, the copy may be released. Uses are taken and dropped by the main
// thread and the thread that runs the device.
#include <atomic>
#include <cstdint>

namespace kvl {

class HwUploadableResource {
public:
    HwUploadableResource() = default;
    HwUploadableResource(const HwUploadableResource&) {}
    HwUploadableResource& operator=(const HwUploadableResource&) { return *this; }

    virtual void release_cpu_copy() = 0;
    virtual ~HwUploadableResource() = default;

    void add_use() { _uses.fetch_add(1, std::memory_order_acq_rel); }
    // Drops one use; the last one releases the CPU copy. Without a use held
    // nothing happens.
    void release_use() {
        uint32_t uses = _uses.load(std::memory_order_acquire);
        while (uses != 0 && !_uses.compare_exchange_weak(uses, uses - 1, std::memory_order_acq_rel))
            ;
        if (uses == 1)
            release_cpu_copy();
    }
    uint32_t use_count() const { return _uses.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> _uses{0};
};

} // namespace kvl
