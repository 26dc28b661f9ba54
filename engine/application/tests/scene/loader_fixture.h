#pragma once
// A started game over a project database of textures, object descriptions,
// korvel models and material configurations, for the material manager and
// the scene-model loader.
#include "../application/application_fixture.h"
#include "korvel_file_writer.h"
#include "record_bytes.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/materials/texture_properties.h"
#include "korvelx/utility/log.h"

#include <string>
#include <vector>

namespace kvl_test {

// A 2 x 2 Targa of one colour.
inline std::string loader_solid_targa(uint8_t blue, uint8_t green, uint8_t red) {
    const uint8_t pixel[4] = {blue, green, red, 255};
    std::vector<uint8_t> rows;
    for (int i = 0; i < 4; ++i)
        rows.insert(rows.end(), pixel, pixel + 4);
    kvl::Archive out = growing_archive();
    kvl::save_targa32(out, 2, 2, rows.data());
    return bytes_of(out);
}

// The compiled index of the given entry elements and the sound configuration.
inline std::string loader_compiled_index(const std::string& entries) {
    kvl::TextureProperties::register_for_textures();
    kvl::Node root;
    kvl::parse_xml_into(root, "<database>" + entries + "</database>");
    kvl::Database db(false, nullptr, "");
    for (const kvl::Node& element : root.children()) {
        kvl::DatabaseEntry entry;
        entry.read_xml(element, kvl::DatabaseEntry::custom_data_registry());
        db.add(entry, false, true);
    }
    db.add(sound_config_entry(), false, true);
    kvl::Archive out = growing_archive();
    db.save_binary(out);
    return bytes_of(out);
}

inline std::string loader_entry(const std::string& type, const std::string& name, const std::string& path) {
    const std::string extension = path.substr(path.find_last_of('.') + 1);
    return "<entry type=\"" + type + "\" name=\"" + name + "\" extension=\"" + extension + "\" path=\"" + path +
           "\"/>";
}

class LoaderFixture : public ApplicationFixture {
protected:
    // Textures "red", "green" and "blue" and the given further entries; the
    // context's children are added to the game's.
    void start_game(const std::string& entries = "", const std::string& context = "") {
        write_context("<threaded_renderer value=\"false\"/><script base=\"data/lib\" exec=\"main\"/>"
                      "<scene_config file=\"data/settings/scenes.xml\"/>" +
                      context);
        write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
        write_start("db/info.xml", R"(<database name="game"><declare_property name="platform" values="win32"/>
            <resolution_order property0="platform"/></database>)");
        write_start("compiled/win32/index.bdb",
                    loader_compiled_index(loader_entry("texture", "red", "textures/red.tga") +
                                          loader_entry("texture", "green", "textures/green.tga") +
                                          loader_entry("texture", "blue", "textures/blue.tga") + entries));
        write_sound_files();
        write_start("textures/red.tga", loader_solid_targa(0, 0, 255));
        write_start("textures/green.tga", loader_solid_targa(0, 255, 0));
        write_start("textures/blue.tga", loader_solid_targa(255, 0, 0));
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }

    // The lines of one channel, in order, without their line ends.
    static std::vector<std::string> lines_of(const kvl::LogCapture& log, const std::string& channel) {
        std::vector<std::string> out;
        for (const kvl::LogCapture::Line& line : log.lines())
            if (line.channel == channel) {
                std::string text = line.text;
                while (!text.empty() && text.back() == '\n')
                    text.pop_back();
                out.push_back(text);
            }
        return out;
    }
};

} // namespace kvl_test
