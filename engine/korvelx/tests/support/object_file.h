#pragma once
// Test-side object files: a writer of whole streams (the engine has none) and
// a reader that hands the engine's reader's objects to the test. Streams
// begin with the object count.
#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include "record_bytes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kvl::test {

struct StreamEntry {
    PersistentObject* object = nullptr;
    uint32_t reference_id = 0;
};

// A bounded archive over a copy of the bytes.
inline Archive archive_of(const std::string& bytes, const std::string& name = "objects.korvel") {
    auto* store = new MemoryDataStore;
    if (!bytes.empty())
        store->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Archive(name, store, 0, bytes.size(), false);
}

// Everything written to a growable archive so far.
inline std::string bytes_of(const MemoryDataStore& store) {
    return std::string(reinterpret_cast<const char*>(store.data()), store.size());
}

// One object's record as its save writes it, with the stream's reference ids.
inline std::string record_of(PersistentObject& object, CloneMapping& ids) {
    auto* store = new MemoryDataStore;
    Archive archive("record", store, 0, 0, true);
    object.save(archive, ids);
    return bytes_of(*store);
}

// A stream of the one object, reference id 1.
inline std::string stream_of(uint32_t type_id, const std::string& record) {
    return kvl_test::RecordBytes().u32(1).u32(type_id).u32(1).u32(static_cast<uint32_t>(record.size())).bytes + record;
}

// Writes the stream: the count, then each object's type id, reference id,
// record size and record.
inline std::string write_object_file(const std::vector<StreamEntry>& entries) {
    CloneMapping ids;
    for (const StreamEntry& entry : entries)
        ids.add_reference_id(entry.object, entry.reference_id);
    auto* store = new MemoryDataStore;
    Archive out("objects.korvel", store, 0, 0, true);
    write_u32(out, static_cast<uint32_t>(entries.size()));
    for (const StreamEntry& entry : entries) {
        const std::string record = record_of(*entry.object, ids);
        write_u32(out, entry.object->type_id());
        write_u32(out, entry.reference_id);
        write_u32(out, static_cast<uint32_t>(record.size()));
        out.checked_write(record.data(), static_cast<uint32_t>(record.size()));
    }
    return bytes_of(*store);
}

// The objects of a stream being made: each kept alive and entered under the
// next reference id, from 1.
class StreamObjects {
public:
    StreamObjects() = default;
    StreamObjects(const StreamObjects&) = delete;
    StreamObjects& operator=(const StreamObjects&) = delete;
    // Children leave their parents before either goes.
    ~StreamObjects() {
        for (auto& object : keep)
            if (object->is_a(Object3D::TYPE_ID))
                static_cast<Object3D*>(object.get())->unlink();
    }

    template <class T>
    T* enter(std::unique_ptr<T> made) {
        T* object = made.get();
        entries.push_back({object, next_id++});
        keep.push_back(std::move(made));
        return object;
    }
    std::string bytes() const { return write_object_file(entries); }

private:
    std::vector<std::unique_ptr<PersistentObject>> keep;
    std::vector<StreamEntry> entries;
    uint32_t next_id = 1;
};

using LoadedObjects = std::vector<std::unique_ptr<PersistentObject>>;

// Reads a stream with the engine's reader and takes its objects out of the
// database; whatever throws leaves nothing behind.
inline LoadedObjects read_object_file(Archive& archive) {
    ObjectDatabase database;
    database.load_content(archive);
    LoadedObjects objects;
    for (PersistentObject* object : database.objects)
        objects.emplace_back(object);
    database.objects.clear();
    return objects;
}

inline LoadedObjects read_object_file(const std::string& bytes) {
    Archive archive = archive_of(bytes);
    return read_object_file(archive);
}

// Saves the loaded objects again under their stream's reference ids.
inline std::string rewrite_object_file(const LoadedObjects& objects, const std::vector<uint32_t>& reference_ids) {
    std::vector<StreamEntry> entries;
    for (size_t i = 0; i < objects.size(); ++i)
        entries.push_back({objects[i].get(), reference_ids[i]});
    return write_object_file(entries);
}

// A model's box and sphere about its origin, from its vertex positions.
inline BoundingVolume bounds_of_points(const std::vector<Vector3>& points) {
    BoundingVolume bounds;
    bounds.min = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max()};
    bounds.max = -bounds.min;
    for (const Vector3& p : points) {
        bounds.min = {std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y), std::min(bounds.min.z, p.z)};
        bounds.max = {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y), std::max(bounds.max.z, p.z)};
        bounds.radius = std::max(bounds.radius, p.length());
    }
    bounds.flags = BoundingVolume::BOX_VALID | BoundingVolume::SPHERE_VALID;
    return bounds;
}

} // namespace kvl::test
