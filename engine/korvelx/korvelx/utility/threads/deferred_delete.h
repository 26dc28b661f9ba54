#pragma once
// Deferred deletion: objects are handed to the garbage collector and deleted at a safe
// point of the frame. Objects handed from the loading thread wait in a queue of their
// own, so that emptying the main queue never deletes the loader's objects.
#include "korvelx/utility/memory/locked_object_queue.h"
#include "korvelx/utility/rtti.h"

namespace kvl {

// One half of the collector: a clear also deletes what the destructors queue
// meanwhile, so nothing handed over during a clear outlives it.
using GarbageQueue = LockedObjectQueue<RTTI>;

class GarbageCollector {
public:
    // Created on first use, kept to the end of the process.
    static GarbageCollector* instance();

    GarbageQueue& main_half() { return _halves[0]; }
    GarbageQueue& loading_half() { return _halves[1]; }
    // The loading half on the registered loading thread, the main half elsewhere.
    GarbageQueue& half_for_calling_thread();

private:
    GarbageCollector() = default;
    GarbageQueue _halves[2];
};

// Hands an object to the collector (null is ignored). A weak-pointer object is marked
// as garbage; handing it over twice throws ErrorWithCStack "!weak->garbage()".
void deferred_delete(RTTI* object);

} // namespace kvl
