#pragma once
// The shared owner of a data store: archives and the objects that share a
// store hold one, and the last to drop it deletes the store. A store is
// handed to exactly one reference; all further sharing goes through copies.
#include "korvelx/utility/datastore.h"

#include <memory>

namespace kvl {

class DataStoreReference {
public:
    DataStoreReference() = default;
    // Takes the store; its count starts at 1.
    explicit DataStoreReference(DataStore* store) {
        if (store)
            _owner.reset(store);
    }

    DataStore* get() const { return _owner.get(); }
    DataStore* operator->() const { return _owner.get(); }
    explicit operator bool() const { return _owner != nullptr; }
    // Drops this share; the store goes when it was the last.
    void reset() { _owner.reset(); }
    long use_count() const { return _owner.use_count(); }

private:
    std::shared_ptr<DataStore> _owner;
};

} // namespace kvl
