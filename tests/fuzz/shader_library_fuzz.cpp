// One shader-library stream read through a factory that knows the engine's classes and
// the library, shader and pass classes of the render device; a stream that reads has
// its passes looked up by technique and is saved again under the ids of its objects.
#include "object_stream_fuzz.h"

#include "pc_d3d9_device/shaders/d3d_shader_data.h"
#include "pc_d3d9_device/shaders/d3d_shader_library.h"
#include "pc_d3d9_device/shaders/d3d_shader_pass.h"

#include "korvelx/korvel.h"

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
    kvl_fuzz::read_and_resave_object_stream(data, size, [](kvl::PersistentObject& object) {
        if (auto* shader = dynamic_cast<kvl::wd3d::D3DShader*>(&object))
            for (const auto& technique : shader->techniques)
                for (uint32_t pass = 0; pass <= technique.passes.size(); ++pass)
                    shader->find_pass(technique.name, pass);
    });
    return 0;
}
