#include "korvelx/objects/object_database.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"

#include <memory>
#include <string>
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

void throw_object_file_error(const Archive& archive, const std::string& what) {
    throw ObjectFileError(what + " in archive '" + archive.name() + "'");
}

void ObjectDatabase::load_content(Archive& archive) {
    try {
        read_stream(archive);
    } catch (const ObjectFileError&) {
        throw;
    } catch (const std::range_error& error) {
        // The archive's own refusals (reads, windows and seeks past the end,
        // counts larger than the rest) already name it.
        throw ObjectFileError(error.what());
    }
}

void ObjectDatabase::read_stream(Archive& archive) {
    ReferenceMap references;
    uint32_t count = read_u32(archive);
    if (count == COUNT_ESCAPE) {
        read_u32(archive);
        count = read_u32(archive);
    }
    if (count > MAX_OBJECT_COUNT)
        throw_object_file_error(archive, "ObjectDatabase::load_content() Object count of " + std::to_string(count) +
                                             " exceeds " + std::to_string(MAX_OBJECT_COUNT));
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
            try {
                references.register_ref(reference_id, object.get());
            } catch (const ErrorWithCStack& error) {
                throw_object_file_error(archive, std::string(error.what()) + " (reference id " +
                                                     std::to_string(reference_id) + ")");
            }
            objects.push_back(object.release());
        } else {
            log_err << "[ObjectDatabase::load_content()] Unknown object type, type_id: " << std::hex << type_id
                    << std::dec << " in file: " << archive.name() << " skipping object." << std::endl;
        }
        archive.set_position(static_cast<int64_t>(size), 1);
    }
    if (references.check_unresolved() > 0)
        throw_object_file_error(archive, check_failure_text(KVL_SOURCE_PATH, __LINE__, "references.check_unresolved() == 0",
                                                            "ReferenceMap::check_unresolved() The reference map "
                                                            "contains unresolved references"));
    // The records' checks against each other run here; they know no archive.
    for (PersistentObject* object : objects) {
        try {
            object->post_load();
        } catch (const ObjectFileError& error) {
            throw_object_file_error(archive, error.what());
        }
    }
}

} // namespace kvl
