// "renderer_settings.xml" as the renderer reads it at its opening, once
// before the window exists and once after, into settings that already hold
// an entry of each kind a "variable" element may be stored as.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "korvelx/script/binding/variant_map.h"
#include "pc_d3d9_device/settings/render_settings_file.h"

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view settings_sources[] = {"settings/render_settings_file.cpp"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvl_fuzz::MemoryFileSystem files;
    files.put("renderer_settings.xml", std::string(reinterpret_cast<const char*>(data), size));
    for (bool window_exists : {false, true}) {
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        kvl::VariantMap settings;
        settings[kvl::idstring("flag")] = kvl::Variant(true);
        settings[kvl::idstring("count")] = kvl::Variant(int32_t(8));
        settings[kvl::idstring("scale")] = kvl::Variant(1.0f);
        settings[kvl::idstring("quality")] = kvl::Variant("high");
        kvl_fuzz::expect_error_or_success({settings_sources, kvl_fuzz::xml_sources}, [&] {
            (void)kvl::wd3d::parse_render_settings(files, "renderer_settings.xml", parameters, settings,
                                                   window_exists);
        });
    }
    return 0;
}
