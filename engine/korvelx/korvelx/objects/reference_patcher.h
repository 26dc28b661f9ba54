#pragma once
// A reference that waits for its object while a stream is read: the address
// of one pointer slot, filled with the object once its id is registered.
#include "korvelx/objects/persistent_object.h"

namespace kvl {

class ReferencePatcher {
public:
    // Stores the object into the slot; true when the slot is now set.
    virtual bool patch(PersistentObject* object) = 0;
    virtual ~ReferencePatcher() = default;
};

// A slot of class T: an object of another class stores null, so a reference
// of the wrong class leaves no pointer of the wrong type behind.
template <class T>
class reference_patcher : public ReferencePatcher {
public:
    explicit reference_patcher(T** slot) : _slot(slot) {}

    bool patch(PersistentObject* object) override {
        T* typed = dynamic_cast<T*>(object);
        *_slot = typed;
        return typed != nullptr;
    }

private:
    T** _slot;
};

} // namespace kvl
