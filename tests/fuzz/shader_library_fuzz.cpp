// One shader-library stream read through a factory that knows the engine's classes and
// the library, shader and pass classes of the render device; a stream that reads has
// its passes looked up by technique and is saved again under the ids of its objects.
#include "fuzz_target.h"

#include "pc_d3d9_device/d3d_shader_data.h"
#include "pc_d3d9_device/d3d_shader_library.h"
#include "pc_d3d9_device/d3d_shader_pass.h"

#include "korvelx/clone_mapping.h"
#include "korvelx/korvel.h"
#include "korvelx/object_database.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

namespace {

// The engine lives for the whole run; the device's classes are added as a device adds them.
kvl::ObjectFactory& shader_library_factory() {
    static kvl::Korvel* engine = [] {
        auto* made = new kvl::Korvel;
        made->factory.register_type(kvl::wd3d::D3DShaderLibraryData::TYPE_ID,
                                    &kvl::create_persistent<kvl::wd3d::D3DShaderLibrary>);
        made->factory.register_type(kvl::wd3d::D3DShaderData::TYPE_ID, &kvl::create_persistent<kvl::wd3d::D3DShader>);
        made->factory.register_type(kvl::wd3d::D3DShaderPassData::TYPE_ID,
                                    &kvl::create_persistent<kvl::wd3d::D3DShaderPass>);
        return made;
    }();
    return engine->factory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shader_library_factory();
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
    for (kvl::PersistentObject* object : database.objects) {
        ids.add_reference_id(object, next_id++);
        if (auto* shader = dynamic_cast<kvl::wd3d::D3DShader*>(object))
            for (const auto& technique : shader->techniques)
                for (uint32_t pass = 0; pass <= technique.passes.size(); ++pass)
                    shader->find_pass(technique.name, pass);
    }
    for (kvl::PersistentObject* object : database.objects) {
        kvl_fuzz::expect_error_or_success([&] {
            kvl::Archive out("resaved", new kvl::MemoryDataStore, 0, 0, true);
            object->save(out, ids);
        });
    }
    return 0;
}
