// One shader-library stream read through a factory that knows the engine's classes and
// the library, shader and pass classes of the render device; a stream that reads has
// its passes looked up by technique and is saved again under the ids of its objects.
// A library read is loaded into a device over the recording twin of Direct3D, and
// every pass of every loaded shader is applied and its states sent, as frame drawing
// does, for an item whose custom source answers every state variable; so state
// numbers the file gives outside the device's shadow reach the shadow.
#include "object_stream_fuzz.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_pass_application.h"
#include "pc_d3d9_device/shaders/d3d_shader_data.h"
#include "pc_d3d9_device/shaders/d3d_shader_library.h"
#include "pc_d3d9_device/shaders/d3d_shader_pass.h"
#include "platform/d3d9/d3d9_recording.h"

#include "korvelx/korvel.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view shader_sources[] = {"pc_d3d9_device/shaders/", "shaders/", "objects/"};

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

// A device over the recording twin with the services it needs, for the whole run.
struct RecordingShaderDevice {
    RecordingShaderDevice() {
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        recording.emplace();
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        device->set_capability_map(&capabilities);
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = 64;
        parameters.resolution_size[1] = 48;
        parameters.windowed_mode = true;
        parameters.adapter_index = 0;
        if (!device->set_up_mode(parameters)) {
            std::fprintf(stderr, "the recording device does not open\n");
            std::abort();
        }
        const d3d9::D3DVERTEXELEMENT9 elements[] = {
            {0, 0, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITION, 0},
            d3d9::D3DDECL_END(),
        };
        device->device()->CreateVertexDeclaration(elements, &declaration);
    }

    kvl::RenderDeviceResourceInterface resources;
    std::optional<d3d9::recording::Recording> recording;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    kvl::VariantMap capabilities;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    d3d9::IDirect3DVertexDeclaration9* declaration = nullptr;
};

RecordingShaderDevice& recording_shader_device() {
    static RecordingShaderDevice* made = new RecordingShaderDevice;
    return *made;
}

// Every state variable has a value, so passes send the states that name one too.
class AnyStateSource : public kvl::CustomSP {
public:
    uint32_t state(kvl::idstring) override { return 1; }
    uint32_t variable_type(kvl::idstring) override { return kvl::VARIABLE_STATE; }
};

class AnyStateItem : public kvl::ShaderParameterSource {
public:
    kvl::CustomSP* custom_source() override { return &variables; }
    AnyStateSource variables;
};

void load_and_apply(kvl::wd3d::D3DShaderLibrary& library) {
    RecordingShaderDevice& shaders = recording_shader_device();
    kvl::wd3d::D3DRenderDevice& device = *shaders.device;
    library.device_load(device);
    AnyStateItem item;
    for (const auto& [name, shader] : library.loaded_shaders) {
        for (const auto& technique : shader->techniques) {
            for (uint32_t pass = 0; pass <= technique.passes.size(); ++pass) {
                kvl::wd3d::apply_shader_pass(device, &item, *shader, pass, technique.name, shaders.declaration);
                kvl::wd3d::flush_pass_states(device);
            }
        }
    }
    shaders.recording->clear_calls();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shader_library_factory();
    recording_shader_device();
    kvl_fuzz::read_and_resave_object_stream(data, size, [](kvl::PersistentObject& object) {
        if (auto* shader = dynamic_cast<kvl::wd3d::D3DShader*>(&object))
            for (const auto& technique : shader->techniques)
                for (uint32_t pass = 0; pass <= technique.passes.size(); ++pass)
                    shader->find_pass(technique.name, pass);
        if (auto* library = dynamic_cast<kvl::wd3d::D3DShaderLibrary*>(&object))
            kvl_fuzz::expect_error_or_success({shader_sources, kvl_fuzz::archive_sources},
                                              [&] { load_and_apply(*library); });
    });
    return 0;
}
