// One object-file stream read through the engine's factory, which knows
// every class an object file may hold; a stream that reads is saved again
// under the ids of its objects.
#include "fuzz_target.h"

#include "korvelx/clone_mapping.h"
#include "korvelx/korvel.h"
#include "korvelx/object_database.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

namespace {

// The engine lives for the whole run: it fills the factory once.
kvl::ObjectFactory& object_file_factory() {
    static kvl::Korvel* engine = new kvl::Korvel;
    return engine->factory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    object_file_factory();
    auto* store = new kvl::MemoryDataStore;
    if (size > 0)
        store->write(0, data, static_cast<uint32_t>(size));
    kvl::Archive archive("fuzz.korvel", store, 0, size, false);
    kvl::ObjectDatabase database;
    bool read = false;
    kvl_fuzz::expect_error_or_success([&] {
        database.load_content(archive);
        read = true;
    });
    if (!read)
        return 0;
    kvl::CloneMapping ids;
    uint32_t next_id = 1;
    for (kvl::PersistentObject* object : database.objects)
        ids.add_reference_id(object, next_id++);
    for (kvl::PersistentObject* object : database.objects) {
        kvl_fuzz::expect_error_or_success([&] {
            kvl::Archive out("resaved", new kvl::MemoryDataStore, 0, 0, true);
            object->save(out, ids);
        });
    }
    return 0;
}
