#pragma once
// Weak pointers: any number of WeakPointer values and script handles may point at an
// object derived from CanHaveWeakPointer without keeping it alive. They share one
// counted proxy per object, which reads null once the object is gone. Proxies come
// from one program-wide pool; one lock guards the pool, the counts and the links.
#include <atomic>
#include <cstdint>

namespace kvl {

class CanHaveWeakPointer;

struct WeakPointerProxy {
    int32_t holders = 0;
    CanHaveWeakPointer* object = nullptr;
    uint32_t index = 0;                  // stable number of the record, for script handles
    WeakPointerProxy* next_free = nullptr;

    // The record with this number; null when there is none.
    static WeakPointerProxy* at(uint32_t index);
};

struct WeakProxyPoolState {
    uint32_t blocks = 0;
    uint32_t fresh_in_current_block = 0;
    uint32_t free_records = 0;
};
WeakProxyPoolState weak_proxy_pool_state();

class CanHaveWeakPointer {
public:
    // The type id by which RTTI objects say that they also derive from this class.
    static constexpr uint32_t TYPE_ID = 0x0024AA91;

    CanHaveWeakPointer() = default;
    // A copy is a new object: it shares neither proxy nor garbage flag.
    CanHaveWeakPointer(const CanHaveWeakPointer&) {}
    CanHaveWeakPointer& operator=(const CanHaveWeakPointer&) { return *this; }
    // Proxies that outlive the object read null from now on.
    virtual ~CanHaveWeakPointer();
    // Called when the last holder of the proxy lets go while the object lives.
    virtual void on_script_release() {}

    // The object's proxy with one more holder, made on first use.
    WeakPointerProxy* acquire_proxy();
    // Drops one holder (nothing for null).
    static void release_proxy(WeakPointerProxy* proxy);

    // Set once the object has been handed to deferred deletion.
    bool garbage() const { return _garbage.load(std::memory_order_acquire); }
    // Sets the flag; false when it was set already.
    bool mark_garbage() { return !_garbage.exchange(true, std::memory_order_acq_rel); }

    // The current proxy, or null.
    WeakPointerProxy* proxy() const;

private:
    WeakPointerProxy* _proxy = nullptr;
    std::atomic<bool> _garbage{false};
};

// Holds the program-wide weak-pointer lock for its scope.
class WeakPointerLock {
public:
    WeakPointerLock();
    ~WeakPointerLock();
    WeakPointerLock(const WeakPointerLock&) = delete;
    WeakPointerLock& operator=(const WeakPointerLock&) = delete;
};

template <class T>
class WeakPointer {
public:
    WeakPointer() = default;
    explicit WeakPointer(T* object) { set(object); }
    WeakPointer(const WeakPointer& other) { *this = other; }
    ~WeakPointer() { reset(); }

    // The object, or null when none was set or it is gone.
    T* get() const {
        WeakPointerLock hold;
        return _proxy && _proxy->object ? static_cast<T*>(_proxy->object) : nullptr;
    }

    void set(T* object) {
        if (get() == object)
            return;
        WeakPointerProxy* fresh = object ? static_cast<CanHaveWeakPointer*>(object)->acquire_proxy() : nullptr;
        struct ReleaseOnExit {
            WeakPointerProxy* proxy;
            ~ReleaseOnExit() { CanHaveWeakPointer::release_proxy(proxy); }
        } temporary{fresh};
        reset();
        if (fresh) {
            WeakPointerLock hold;
            ++fresh->holders;
            _proxy = fresh;
        }
    }

    WeakPointer& operator=(const WeakPointer& other) {
        if (this == &other)
            return *this;
        reset();
        WeakPointerLock hold;
        _proxy = other._proxy;
        if (_proxy)
            ++_proxy->holders;
        return *this;
    }

    void reset() {
        WeakPointerProxy* proxy = _proxy;
        _proxy = nullptr;
        CanHaveWeakPointer::release_proxy(proxy);
    }

    // Resets every weak pointer of [first, last).
    static void release_range(WeakPointer* first, WeakPointer* last) {
        for (; first != last; ++first)
            first->reset();
    }

    WeakPointerProxy* proxy() const { return _proxy; }

private:
    WeakPointerProxy* _proxy = nullptr;
};

} // namespace kvl
