#include "korvelx/utility/memory/autoptr.h"

#include "korvelx/utility/error.h"

#include <utility>

namespace kvl {

void AutoPtr::destroy(ReferenceCounted* object) { delete object; }

void AutoPtr::refuse_null_retain() { throw_check_failure(KVL_SOURCE_PATH, __LINE__, "this", "do not retain NULL"); }

void AutoPtr::refuse_null_release() {
    throw_check_failure(KVL_SOURCE_PATH, __LINE__, "this", "do not release NULL");
}

std::vector<ReferenceCounted*>& deferred_release_list() {
    static std::vector<ReferenceCounted*>* list = new std::vector<ReferenceCounted*>();
    return *list;
}

ReferenceCounted* release_deferred(ReferenceCounted* object) {
    if (!object)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "this", "do not release NULL");
    deferred_release_list().push_back(object);
    return object;
}

void release_all(std::vector<ReferenceCounted*>& objects) {
    std::vector<ReferenceCounted*> doomed = std::move(objects);
    objects.clear();
    for (ReferenceCounted* object : doomed)
        AutoPtr::release(object);
}

} // namespace kvl
