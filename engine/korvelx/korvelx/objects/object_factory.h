#pragma once
// ObjectFactory: the process's one table from an object file's type id to the
// function that makes an empty object of that class. The first registration
// of an id stays; the object-file reader skips ids it does not know. The
// shader manager registers on the render thread while the loading thread
// may be reading a stream, so the table takes a reader-writer lock.
#include "korvelx/objects/persistent_object.h"
#include "korvelx/utility/singleton.h"

#include <cstdint>
#include <map>
#include <new>
#include <shared_mutex>

namespace kvl {

class ObjectFactory : public Singleton<ObjectFactory> {
public:
    // Makes one default-constructed object owned by the caller, or null when
    // the allocation gives nothing.
    using Creator = PersistentObject* (*)();

    ObjectFactory();
    virtual ~ObjectFactory();

    // Adds the creator unless the id has one already.
    void register_type(uint32_t type_id, Creator creator);
    // Removes the id's creator; an unknown id is left alone.
    void unregister_type(uint32_t type_id);
    // The new object, or null when no creator is registered for the id.
    PersistentObject* create(uint32_t type_id) const;

private:
    mutable std::shared_mutex _lock;
    std::map<uint32_t, Creator> _creators;
};

// The creator of a default-constructible persistent class.
template <class T>
PersistentObject* create_persistent() {
    return new (std::nothrow) T;
}

} // namespace kvl
