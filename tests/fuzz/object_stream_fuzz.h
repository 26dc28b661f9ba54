#pragma once
// The body of the object-stream targets: the bytes read as one object stream;
// when the reader accepts them, every object gets a reference id, is shown to
// the target and saved again. The reader reports damage by its own error type
// (the object file error unless a target names another); a saver's failed
// check counts as the data's only when raised in the object kinds' sources.
#include "fuzz_target.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace kvl_fuzz {

// The sources of the object kinds' savers.
inline constexpr std::string_view object_saver_sources[] = {"objects/", "geometry/", "controllers/", "scene/",
                                                            "shaders/"};

template <class ReaderError = kvl::ObjectFileError, class Visit>
void read_and_resave_object_stream(const uint8_t* data, size_t size, Visit&& visit) {
    auto* store = new kvl::MemoryDataStore;
    if (size > 0)
        store->write(0, data, static_cast<uint32_t>(size));
    kvl::Archive archive("fuzz.korvel", store, 0, size, false);
    kvl::ObjectDatabase database;
    bool read = false;
    expect_reader_error_or_success<ReaderError>([&] {
        database.load_content(archive);
        read = true;
    });
    if (!read)
        return;
    kvl::CloneMapping ids;
    uint32_t next_id = 1;
    for (kvl::PersistentObject* object : database.objects) {
        ids.add_reference_id(object, next_id++);
        visit(*object);
    }
    for (kvl::PersistentObject* object : database.objects) {
        expect_error_or_success({object_saver_sources, archive_sources}, [&] {
            kvl::Archive out("resaved", new kvl::MemoryDataStore, 0, 0, true);
            object->save(out, ids);
        });
    }
}

} // namespace kvl_fuzz
