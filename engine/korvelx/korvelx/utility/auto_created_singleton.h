#pragma once
// A singleton that any caller may ask for: the first call of instance() creates
// it with new. Its owner deletes it at shutdown; the next call creates a new one.
#include "korvelx/utility/singleton.h"

#include <mutex>

namespace kvl {

template <class T, class Tag = EmptySingeltonTagStruct>
class AutoCreatedSingleton : public Singleton<T, Tag> {
public:
    static T* instance() {
        if (T* existing = Singleton<T, Tag>::instance())
            return existing;
        std::lock_guard<std::mutex> hold(s_create_lock);
        if (T* existing = Singleton<T, Tag>::instance())
            return existing;
        // The constructor registers the object.
        return new T();
    }

protected:
    AutoCreatedSingleton() = default;

private:
    inline static std::mutex s_create_lock;
};

} // namespace kvl
