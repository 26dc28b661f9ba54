#include "korvelx/utility/threads/weak_pointer.h"

#include "platform/threads/critical_section.h"

#include <memory>
#include <vector>

namespace kvl {

namespace {

constexpr uint32_t kRecordsPerBlock = 1024;

struct ProxyPool {
    platform::CriticalSection lock{4000};
    std::vector<std::unique_ptr<WeakPointerProxy[]>> blocks;
    uint32_t fresh = kRecordsPerBlock; // next fresh record of the current block
    WeakPointerProxy* free_list = nullptr;
    uint32_t free_count = 0;

    WeakPointerProxy* take() {
        if (WeakPointerProxy* record = free_list) {
            free_list = record->next_free;
            --free_count;
            return record;
        }
        if (fresh == kRecordsPerBlock) {
            const uint32_t base = static_cast<uint32_t>(blocks.size()) * kRecordsPerBlock;
            blocks.push_back(std::make_unique<WeakPointerProxy[]>(kRecordsPerBlock));
            for (uint32_t i = 0; i < kRecordsPerBlock; ++i)
                blocks.back()[i].index = base + i;
            fresh = 0;
        }
        return &blocks.back()[fresh++];
    }
    void give_back(WeakPointerProxy* record) {
        record->next_free = free_list;
        free_list = record;
        ++free_count;
    }
};

ProxyPool& pool() {
    // Never destroyed: objects and weak pointers may die in static destructors.
    static ProxyPool* p = new ProxyPool();
    return *p;
}

} // namespace

WeakPointerLock::WeakPointerLock() { pool().lock.enter(); }
WeakPointerLock::~WeakPointerLock() { pool().lock.leave(); }

WeakProxyPoolState weak_proxy_pool_state() {
    ProxyPool& p = pool();
    platform::ScopedLock hold(p.lock);
    return {static_cast<uint32_t>(p.blocks.size()), p.blocks.empty() ? 0 : kRecordsPerBlock - p.fresh, p.free_count};
}

WeakPointerProxy* WeakPointerProxy::at(uint32_t index) {
    ProxyPool& p = pool();
    platform::ScopedLock hold(p.lock);
    const uint32_t block = index / kRecordsPerBlock;
    if (block >= p.blocks.size())
        return nullptr;
    return &p.blocks[block][index % kRecordsPerBlock];
}

CanHaveWeakPointer::~CanHaveWeakPointer() {
    WeakPointerLock hold;
    if (_proxy)
        _proxy->object = nullptr;
}

WeakPointerProxy* CanHaveWeakPointer::acquire_proxy() {
    WeakPointerLock hold;
    if (!_proxy) {
        WeakPointerProxy* record = pool().take();
        record->holders = 0;
        record->object = this;
        record->next_free = nullptr;
        _proxy = record;
    }
    ++_proxy->holders;
    return _proxy;
}

void CanHaveWeakPointer::release_proxy(WeakPointerProxy* proxy) {
    if (!proxy)
        return;
    CanHaveWeakPointer* object = nullptr;
    bool freed = false;
    {
        WeakPointerLock hold;
        object = proxy->object;
        if (--proxy->holders <= 0) {
            freed = true;
            proxy->object = nullptr;
            pool().give_back(proxy);
            if (object)
                object->_proxy = nullptr;
        }
    }
    if (freed && object)
        object->on_script_release();
}

WeakPointerProxy* CanHaveWeakPointer::proxy() const {
    WeakPointerLock hold;
    return _proxy;
}

} // namespace kvl
