#include "korvelx/utility/threads/deferred_delete.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/weak_pointer.h"

namespace kvl {

GarbageCollector* GarbageCollector::instance() {
    static GarbageCollector* collector = new GarbageCollector();
    return collector;
}

GarbageQueue& GarbageCollector::half_for_calling_thread() {
    return ThreadRegistry::in_thread(LOADING_THREAD) ? loading_half() : main_half();
}

void deferred_delete(RTTI* object) {
    GarbageQueue& half = GarbageCollector::instance()->half_for_calling_thread();
    if (!object)
        return;
    if (half.immediate()) {
        delete object;
        return;
    }
    if (object->is_a(CanHaveWeakPointer::TYPE_ID)) {
        if (auto* weak = dynamic_cast<CanHaveWeakPointer*>(object)) {
            if (!weak->mark_garbage())
                throw_check_failure(KVL_SOURCE_PATH, __LINE__, "!weak->garbage()", std::string());
        }
    }
    half.push_back(object);
}

} // namespace kvl
