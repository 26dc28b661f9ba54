#pragma once
// A started application over a project database with four Targa textures
// ("red" with its metadata, "green", "blue", and "gone", whose file is
// missing), as the texture cache and its script wrappers see it.
#include "korvelx/config/xmlparse.h"
#include "../application/application_fixture.h"
#include "record_bytes.h"
#include "render/render_interface.h"

#include "render/texture_cache.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/node.h"
#include "korvelx/image/general_image_parser.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_properties.h"
#include "korvelx/utility/layered/filestreamer.h"

#include <vector>

namespace kvl_test {

// A 2 x 2 Targa of one colour.
inline std::string solid_targa(uint8_t blue, uint8_t green, uint8_t red) {
    const uint8_t pixel[4] = {blue, green, red, 255};
    std::vector<uint8_t> rows;
    for (int i = 0; i < 4; ++i)
        rows.insert(rows.end(), pixel, pixel + 4);
    kvl::Archive out = kvl_test::growing_archive();
    kvl::save_targa32(out, 2, 2, rows.data());
    return kvl_test::bytes_of(out);
}

// The compiled index of the given entry elements, with their texture records.
inline std::string compiled_index(const std::string& entries) {
    kvl::TextureProperties::register_for_textures();
    kvl::Node root;
    kvl::parse_xml_into(root, "<database>" + entries + "</database>");
    kvl::Database db(false, nullptr, "");
    db.add(kvl_test::sound_config_entry(), false, true);
    for (const kvl::Node& element : root.children()) {
        kvl::DatabaseEntry entry;
        entry.read_xml(element, kvl::DatabaseEntry::custom_data_registry());
        // No file system: the entry goes into the index only, with no folders made.
        db.add(entry, false, true);
    }
    kvl::Archive out = kvl_test::growing_archive();
    db.save_binary(out);
    return kvl_test::bytes_of(out);
}

inline std::string texture_entry(const std::string& name, const std::string& metadata = "") {
    return R"(<entry type="texture" name=")" + name + R"(" extension="tga" path="textures/)" + name + R"(.tga">)" +
           metadata + "</entry>";
}

class TextureCacheFixture : public kvl_test::ApplicationFixture {
protected:
    void start_game(bool threaded = false) {
        write_context(std::string("<threaded_renderer value=\"") + (threaded ? "true" : "false") +
                      "\"/><script base=\"data/lib\" exec=\"main\"/>"
                      "<scene_config file=\"data/settings/scenes.xml\"/>");
        write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
        write_start("db/info.xml", R"(<database name="game"><declare_property name="platform" values="win32"/>
            <resolution_order property0="platform"/></database>)");
        write_start("compiled/win32/index.bdb",
                    compiled_index(texture_entry("red", R"(<metadata key="width" value="2"/>)"
                                                        R"(<metadata key="height" value="2"/>)"
                                                        R"(<metadata key="content_type" value="COLORMAP"/>)"
                                                        R"(<metadata key="category" value="world"/>)") +
                                   texture_entry("green") + texture_entry("blue") + texture_entry("gone")));
        write_sound_files();
        write_start("textures/red.tga", solid_targa(0, 0, 255));
        write_start("textures/green.tga", solid_targa(0, 255, 0));
        write_start("textures/blue.tga", solid_targa(255, 0, 0));
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        cache = TextureCache::instance();
        ASSERT_NE(cache, nullptr);
    }

    // A freeze as a frame makes it: once the render thread has drawn what
    // was posted before and waits.
    void freeze_when_idle() {
        application->render_interface()->flush_pipe(true, false);
        kvl::RenderStateFreezer::instance()->freeze(false);
    }

    // Reads every queued file and runs the streamer's completions.
    void stream() { kvl::FileRequestManager::instance()->flush(); }

    TextureCache* cache = nullptr;
};

} // namespace kvl_test
