#pragma once
// The shared owner of an engine object: the object's pointer and a slot of
// the shared count table. An object is handed to exactly one reference; all
// further sharing goes through copies, and the last to drop deletes it.
// Counting is thread-safe; the deletion runs on the thread that drops last.
#include "korvelx/utility/threads/shared_count.h"

#include <cstdint>

namespace kvl {

template <class T>
class SlotReference {
public:
    SlotReference() = default;
    // Takes the object; its count starts at 1.
    explicit SlotReference(T* object) : _pointer(object) {
        if (_pointer)
            _slot = static_cast<int32_t>(shared_count_allocate());
    }
    SlotReference(const SlotReference& other) : _pointer(other._pointer), _slot(other._slot) { add_ref(); }
    SlotReference& operator=(const SlotReference& other) {
        if (other._pointer == _pointer || other._slot == _slot)
            return *this;
        reset();
        _pointer = other._pointer;
        _slot = other._slot;
        add_ref();
        return *this;
    }
    ~SlotReference() { reset(); }

    T* get() const { return _pointer; }
    T* operator->() const { return _pointer; }
    explicit operator bool() const { return _pointer != nullptr; }
    // How many references share the object; 0 for an empty reference.
    int32_t use_count() const { return _slot >= 0 ? shared_count_value(static_cast<uint32_t>(_slot)) : 0; }

    // Drops this share; the object goes when it was the last.
    void reset() {
        if (_slot >= 0 && shared_count_release(static_cast<uint32_t>(_slot)) == 0)
            delete _pointer;
        _pointer = nullptr;
        _slot = -1;
    }

private:
    void add_ref() {
        if (_slot >= 0)
            shared_count_add_ref(static_cast<uint32_t>(_slot));
    }

    T* _pointer = nullptr;
    int32_t _slot = -1;
};

} // namespace kvl
