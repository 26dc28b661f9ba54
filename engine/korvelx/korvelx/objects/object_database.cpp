#include "korvelx/objects/object_database.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

#include <memory>
#include <stdexcept>

namespace kvl {

ObjectDatabase::~ObjectDatabase() {
    for (PersistentObject* object : objects)
        delete object;
}

Object3D* ObjectDatabase::find(idstring name) const {
    const auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : found->second;
}

void ObjectDatabase::load_content(Archive& archive) {
    ReferenceMap references;
    uint32_t count = read_u32(archive);
    if (count == COUNT_ESCAPE) {
        read_u32(archive);
        count = read_u32(archive);
    }
    if (count > MAX_OBJECT_COUNT)
        throw std::length_error("vector::reserve");
    // A damaged count must not reserve gigabytes: every entry takes at least
    // its twelve header bytes.
    archive.check_count(count, ENTRY_HEADER_BYTES);
    objects.reserve(objects.size() + count);

    ObjectFactory* factory = ObjectFactory::instance();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type_id = read_u32(archive);
        const uint32_t reference_id = read_u32(archive);
        std::unique_ptr<PersistentObject> object(factory ? factory->create(type_id) : nullptr);
        if (object && object->type_id() != type_id)
            log_wrn << "[kvl:ObjectDataBase:load_content]Object created"
                    << " of different type id then trying to load" << std::endl;
        const uint32_t size = read_u32(archive);
        const uint64_t start = archive.position();
        if (object) {
            object->set_database(this);
            Archive record(archive, static_cast<int64_t>(start), size, false);
            object->load(record, references);
            references.register_ref(reference_id, object.get());
            objects.push_back(object.release());
        } else {
            log_err << "[ObjectDatabase::load_content()] Unknown object type, type_id: " << std::hex << type_id
                    << std::dec << " in file: " << archive.name() << " skipping object." << std::endl;
        }
        archive.set_position(static_cast<int64_t>(size), 1);
    }
    if (references.check_unresolved() > 0)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "references.check_unresolved() == 0",
                            "ReferenceMap::check_unresolved() The reference map contains unresolved references");
    for (PersistentObject* object : objects)
        object->post_load();
}

} // namespace kvl
