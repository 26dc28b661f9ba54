#pragma once
// ObjectDatabase: the objects of one object-file stream. load_content reads
// the stream through the object factory, resolves the records' reference ids
// and then runs every object's post_load in stream order. The database owns
// its objects; users that keep one longer take it out of `objects` first.
#include "korvelx/collections/idstring.h"
#include "korvelx/objects/persistent_object.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kvl {

class Archive;
class Object3D;

class ObjectDatabase {
public:
    // The most objects a stream may announce.
    static constexpr uint32_t MAX_OBJECT_COUNT = 0x3FFFFFFF;
    // The escape that puts one ignored word before the count.
    static constexpr uint32_t COUNT_ESCAPE = 0xFFFFFFFF;
    // Type id, reference id and size: the least an entry takes.
    static constexpr uint32_t ENTRY_HEADER_BYTES = 12;

    ObjectDatabase() = default;
    ObjectDatabase(const ObjectDatabase&) = delete;
    ObjectDatabase& operator=(const ObjectDatabase&) = delete;
    ~ObjectDatabase();

    // Reads one stream from the archive's position. Whatever throws leaves
    // the objects read so far in the database.
    void load_content(Archive& archive);

    // The object indexed under the name, or null.
    Object3D* find(idstring name) const;

    // In stream order, owned.
    std::vector<PersistentObject*> objects;
    // Filled by the users that load model files, not by load_content.
    std::map<idstring, Object3D*> by_name;

private:
    // load_content's work; load_content turns the archive's refusals into
    // ObjectFileError.
    void read_stream(Archive& archive);
};

} // namespace kvl
