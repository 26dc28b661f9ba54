#include "korvelx/objects/object_factory.h"

#include <mutex>

namespace kvl {

ObjectFactory::ObjectFactory() { register_instance(this); }

ObjectFactory::~ObjectFactory() { _creators.clear(); }

void ObjectFactory::register_type(uint32_t type_id, Creator creator) {
    std::unique_lock lock(_lock);
    _creators.emplace(type_id, creator);
}

void ObjectFactory::unregister_type(uint32_t type_id) {
    std::unique_lock lock(_lock);
    _creators.erase(type_id);
}

PersistentObject* ObjectFactory::create(uint32_t type_id) const {
    Creator creator = nullptr;
    {
        std::shared_lock lock(_lock);
        const auto found = _creators.find(type_id);
        if (found != _creators.end())
            creator = found->second;
    }
    return creator ? creator() : nullptr;
}

} // namespace kvl
