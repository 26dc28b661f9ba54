// A streamed texture of the cache on the application's own Direct3D device
// (llvmpipe): made inside the freeze with its device copy, then drawn on a
// quad whose pixels are read back.
#include "korvelx/config/xmlparse.h"
#include "../application/application_fixture.h"
#include "record_bytes.h"

#include "render/render_interface.h"
#include "../../../pc_d3d9_device/tests/resources/textured_quad_draw.h"
#include "render/texture_cache.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/resources/d3d_texture.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/node.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_properties.h"
#include "korvelx/utility/layered/filestreamer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace d3d9;
using kvl::idstring;
using kvl::wd3d::D3DReference;

// Rows top first: red, green / blue, white.
constexpr uint32_t texels_test_colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

std::string texels_test_targa() {
    std::vector<uint8_t> rows;
    for (uint32_t colour : texels_test_colours)
        for (int shift : {0, 8, 16, 24})
            rows.push_back(uint8_t(colour >> shift));
    kvl::Archive out = kvl_test::growing_archive();
    kvl::save_targa32(out, 2, 2, rows.data());
    return kvl_test::bytes_of(out);
}

std::string texels_test_index() {
    kvl::TextureProperties::register_for_textures();
    kvl::Node root;
    kvl::parse_xml_into(root, R"(<database><entry type="texture" name="quad" extension="tga"
        path="textures/quad.tga"><metadata key="width" value="2"/><metadata key="height" value="2"/>
        </entry></database>)");
    kvl::Database db(false, nullptr, "");
    db.add(kvl_test::sound_config_entry(), false, true);
    kvl::DatabaseEntry entry;
    entry.read_xml(root.child(0), kvl::DatabaseEntry::custom_data_registry());
    db.add(entry, false, true);
    kvl::Archive out = kvl_test::growing_archive();
    db.save_binary(out);
    return kvl_test::bytes_of(out);
}

bool texels_test_near(uint32_t actual, uint32_t expected) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(actual >> shift & 255) - int(expected >> shift & 255)) > 2)
            return false;
    return true;
}

class TextureCacheTexelsTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        use_headless_gl();
        env.set("LP_NUM_THREADS", "0");
    }

    // Each pixel of a 2 x 2 target samples the texture at its own centre.
    std::vector<uint32_t> draw(IDirect3DDevice9& d3d, IDirect3DBaseTexture9* texture) {
        using kvl::wd3d::testing::draw_textured_quad;
        const kvl::wd3d::D3DReference<IDirect3DSurface9> surface = draw_textured_quad(d3d, texture, 2, 2);
        return kvl::wd3d::testing::read_target_pixels(d3d, surface.get(), 2, 2);
    }
};

TEST_F(TextureCacheTexelsTest, AStreamedTextureIsMadeInTheFreezeAndDrawsItsTexels) {
    write_context("<threaded_renderer value=\"true\"/><script base=\"data/lib\" exec=\"main\"/>"
                  "<scene_config file=\"data/settings/scenes.xml\"/>");
    write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
    write_start("db/info.xml", R"(<database name="game"><declare_property name="platform" values="win32"/>
        <resolution_order property0="platform"/></database>)");
    write_start("compiled/win32/index.bdb", texels_test_index());
    write_sound_files();
    write_start("textures/quad.tga", texels_test_targa());
    write_program("main", "function init() end function update() end function render() end");
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");
    RenderInterface* renderer = application->render_interface();
    kvl::wd3d::D3DRenderDevice* device = renderer->d3d_device();
    ASSERT_NE(device, nullptr) << "the application's Direct3D device";
    // The device lives on the render thread: everything that reads it runs there.
    const auto on_render_thread = [renderer](const std::function<void()>& work) {
        renderer->run_on_render_thread([](void* user) { (*static_cast<const std::function<void()>*>(user))(); },
                                       const_cast<std::function<void()>*>(&work));
        renderer->flush_pipe(false, false);
    };
    const auto texture_count = [&] {
        uint32_t count = 0;
        on_render_thread([&] { count = device->resource_manager().statistics().texture_count; });
        return count;
    };
    TextureCache* cache = TextureCache::instance();
    kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance();
    ASSERT_TRUE(freezer->active());

    ASSERT_EQ(run("TextureCache:request('quad', 'NORMAL', nil) return 1"), "1");
    kvl::FileRequestManager::instance()->flush();
    ASSERT_EQ(cache->cached(idstring("quad")), nullptr) << "waits for the freeze";
    const uint32_t copies = texture_count();
    freezer->freeze(false);
    kvl::Texture* texture = cache->cached(idstring("quad"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture_count(), copies + 1) << "the device copy made at once";

    std::vector<uint32_t> pixels;
    bool copied = false;
    on_render_thread([&] {
        kvl::wd3d::D3DKvlTexture* copy = device->resource_manager().get_texture(texture);
        if (!copy)
            return;
        copied = true;
        pixels = draw(*device->device(), copy->d3d_texture());
    });
    ASSERT_TRUE(copied);
    EXPECT_EQ(texture_count(), copies + 1) << "no second copy";
    ASSERT_EQ(pixels.size(), size_t(4));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(texels_test_near(pixels[i], texels_test_colours[i]))
            << i << ": " << std::hex << pixels[i] << " expected " << texels_test_colours[i];

    // Brought to zero by the script, it goes with its device copy at the next freeze.
    ASSERT_EQ(run("t = TextureCache:retrieve('quad', 'NORMAL') TextureCache:unretrieve(t) return 1"), "1");
    freezer->freeze(false);
    EXPECT_EQ(cache->count(idstring("quad")), -1);
    EXPECT_EQ(texture_count(), copies);
}

} // namespace
