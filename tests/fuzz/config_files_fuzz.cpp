// The configuration files the game reads at start-up and on a script's
// request: one input is each of them in turn, read by its own loader from
// the process-wide file system (layers, scene set-up, a scene file, cameras,
// a string file, the video texture pool) or handed over as the parsed node
// the database would give (instance structs, light intensities, a merged
// font entry). What a loader took in is then asked for, as the game asks.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "camera/camera_database.h"
#include "context/localizer.h"
#include "render/layer_manager.h"
#include "render/scene_description.h"
#include "scene/scene_manager.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/media/video_manager.h"
#include "korvelx/render/atom_batcher_manager.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/text/font_angelcode.h"
#include "korvelx/text/merged_font.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include <memory>
#include <string>

namespace {

// Each loader's own sources (see fuzz_target.h).
// The layer manager labels its own checks "layermanager".
constexpr std::string_view layer_sources[] = {"render/layer_manager.cpp", "layermanager:"};
// The scene description names its checks' source "engine/application/source/scene".
constexpr std::string_view scene_description_sources[] = {"render/scene_description.cpp", "application/source/scene"};
constexpr std::string_view scene_sources[] = {"scene/scene_manager"};
constexpr std::string_view camera_sources[] = {"camera/camera_database.cpp"};
constexpr std::string_view localizer_sources[] = {"context/localizer.cpp"};
constexpr std::string_view video_sources[] = {"media/"};
constexpr std::string_view batcher_sources[] = {"render/atom_batcher"};
constexpr std::string_view intensity_sources[] = {"scene/light_intensity_db.cpp"};
constexpr std::string_view font_sources[] = {"text/"};

const char* const kMemberFont =
    "<font><info face=\"m\" size=\"16\"/><common lineHeight=\"19\" base=\"15\" scaleW=\"128\" scaleH=\"64\"/>"
    "<chars><char id=\"65\" x=\"1\" y=\"2\" width=\"6\" height=\"9\" xadvance=\"7\"/>"
    "<char id=\"63\" x=\"9\" y=\"2\" width=\"5\" height=\"9\" xadvance=\"6\"/></chars>"
    "<kernings><kerning first=\"65\" second=\"63\" amount=\"-1\"/></kernings></font>";

// Two real fonts a merged font may name ("a" and "b"); any other name is unknown.
class ConfigFontSource : public kvl::FontSource {
public:
    ConfigFontSource() {
        kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
        files.put("data/fonts/member.fnt", kMemberFont);
        _a = std::make_unique<kvl::AngelCodeFont>("data/fonts/member.fnt", "a");
        _b = std::make_unique<kvl::AngelCodeFont>("data/fonts/member.fnt", "b");
    }
    kvl::Font* get(kvl::idstring name) override {
        if (name == kvl::idstring("a"))
            return _a.get();
        return name == kvl::idstring("b") ? _b.get() : nullptr;
    }
    void release(kvl::Font*) override {}

private:
    std::unique_ptr<kvl::AngelCodeFont> _a;
    std::unique_ptr<kvl::AngelCodeFont> _b;
};

struct ConfigServices {
    kvl::NilRenderDevice device;
    ConfigFontSource fonts;
};

ConfigServices& config_services() {
    static ConfigServices* made = new ConfigServices;
    return *made;
}

void use_merged_font(const kvl::Node& entry) {
    kvl::MergedFont font(entry, config_services().fonts);
    for (int32_t code : {0, 63, 65, 0xFFFF, -1}) {
        (void)font.glyph(code);
        (void)font.kerning(code, 63);
    }
    (void)font.text_width("A?x");
    for (int32_t page = 0; page < font.num_textures(); ++page) {
        uint32_t color = 0;
        (void)font.texture_color(page, color);
        (void)font.texture_height(page);
    }
}

// What an input left in the process goes before the next: the files, the
// localizer's texts, and what the readers handed to deferred deletion (a
// scene's gui leaves its merger there), deleted as a frame's end deletes it.
// A later input must read as if it came first, and libFuzzer's leak check
// runs only when an input's allocations outlive it.
void forget_input() {
    kvl_fuzz::process_files().clear();
    Localizer::instance()->flush();
    kvl::GarbageCollector::instance()->main_half().clear();
}

int read_config_files(const uint8_t* data, size_t size);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_config_files(data, size);
    forget_input();
    return 0;
}

namespace {

int read_config_files(const uint8_t* data, size_t size) {
    using kvl_fuzz::expect_error_or_success;
    ConfigServices& services = config_services();
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    static const char* const paths[] = {"data/settings/layers.xml", "data/settings/scenes.xml",
                                        "data/scenes/s.xml",        "data/settings/cameras.xml",
                                        "data/strings/s.xml",       "data/settings/video_texture_pool.xml"};
    for (const char* path : paths)
        files.put(path, text);

    expect_error_or_success({layer_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        LayerManager layers(&services.device);
        layers.load("data/settings/layers.xml");
        for (const auto& [name, setup] : layers.setups())
            layers.activate_layer_config(name);
        while (layers.active_depth() > 0)
            layers.pop_layer_config();
    });
    expect_error_or_success({kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        kvl::Node root;
        kvl::xmlparse::open_file(root, "data/settings/scenes.xml");
        for (int i = 0; i < root.num_children(); ++i) {
            SceneDescription description;
            expect_error_or_success({scene_description_sources, kvl_fuzz::xml_sources},
                                    [&] { read_scene_description(description, root.child(i)); });
        }
    });
    expect_error_or_success({scene_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        ps3_name_collision::SceneManager scene("data\\scenes\\s\\");
        scene.load_xml("data/scenes/s.xml");
    });
    expect_error_or_success({camera_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        CameraDatabase cameras;
        cameras.load("data/settings/cameras.xml");
        (void)cameras.find(kvl::idstring("fixed"));
    });
    expect_error_or_success({localizer_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        Localizer* localizer = Localizer::instance();
        localizer->flush();
        if (localizer->load("data/strings/s.xml", kvl::idstring("fuzz")))
            for (kvl::idstring id : localizer->ids(kvl::idstring("fuzz")))
                (void)localizer->exists(id);
    });
    expect_error_or_success({video_sources, kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        kvl::VideoManager videos(&services.device, false);
        videos.load_texture_pool("data/settings/video_texture_pool.xml");
    });

    kvl::Node root;
    bool parsed = false;
    expect_error_or_success({kvl_fuzz::xml_sources}, [&] {
        kvl::parse_xml_into(root, text);
        parsed = true;
    });
    expect_error_or_success({batcher_sources, kvl_fuzz::xml_sources}, [&] {
        kvl::atombatcher::AtomBatcherManager batchers;
        batchers.read_instance_structs(text);
    });
    if (!parsed)
        return 0;
    expect_error_or_success({intensity_sources, kvl_fuzz::xml_sources}, [&] {
        kvl::LightIntensityDB intensities(1.0f);
        intensities.load(root);
        for (const auto& entry : intensities.entries()) {
            (void)intensities.lookup(entry.name);
            (void)intensities.reverse_lookup(intensities.lookup(entry.name).intensity);
        }
    });
    expect_error_or_success({font_sources, kvl_fuzz::xml_sources}, [&] { use_merged_font(root); });
    for (int i = 0; i < root.num_children(); ++i)
        expect_error_or_success({font_sources, kvl_fuzz::xml_sources}, [&] { use_merged_font(root.child(i)); });
    return 0;
}

} // namespace
