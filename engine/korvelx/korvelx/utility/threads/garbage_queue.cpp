#include "korvelx/utility/threads/garbage_queue.h"

namespace kvl {

void GarbageQueue::push(RTTI* object) {
    platform::ScopedLock hold(_lock);
    _objects.push_back(object);
}

void GarbageQueue::clear() {
    std::deque<RTTI*> doomed;
    {
        platform::ScopedLock hold(_lock);
        doomed.swap(_objects);
    }
    for (RTTI* object : doomed)
        delete object;
}

size_t GarbageQueue::size() {
    platform::ScopedLock hold(_lock);
    return _objects.size();
}

} // namespace kvl
