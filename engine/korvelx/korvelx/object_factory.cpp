#include "korvelx/object_factory.h"

namespace kvl {

ObjectFactory::ObjectFactory() { register_instance(this); }

ObjectFactory::~ObjectFactory() { _creators.clear(); }

void ObjectFactory::register_type(uint32_t type_id, Creator creator) { _creators.emplace(type_id, creator); }

void ObjectFactory::unregister_type(uint32_t type_id) { _creators.erase(type_id); }

PersistentObject* ObjectFactory::create(uint32_t type_id) const {
    const auto found = _creators.find(type_id);
    if (found == _creators.end() || !found->second)
        return nullptr;
    return found->second();
}

} // namespace kvl
