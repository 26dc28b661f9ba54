// The texture cache on a started application over a project database with
// Targa textures: counts by name, types, streamed requests and their
// callbacks, and the releases that wait for the render-state freeze.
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

#include <gmock/gmock.h>

#include <vector>

namespace {

using kvl::idstring;
using testing::HasSubstr;

// A 2 x 2 Targa of one colour.
std::string solid_targa(uint8_t blue, uint8_t green, uint8_t red) {
    const uint8_t pixel[4] = {blue, green, red, 255};
    std::vector<uint8_t> rows;
    for (int i = 0; i < 4; ++i)
        rows.insert(rows.end(), pixel, pixel + 4);
    kvl::Archive out = kvl_test::growing_archive();
    kvl::save_targa32(out, 2, 2, rows.data());
    return kvl_test::bytes_of(out);
}

// The compiled index of the given entry elements, with their texture records.
std::string compiled_index(const std::string& entries) {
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

std::string texture_entry(const std::string& name, const std::string& metadata = "") {
    return R"(<entry type="texture" name=")" + name + R"(" extension="tga" path="textures/)" + name + R"(.tga">)" +
           metadata + "</entry>";
}

class TextureCacheTest : public kvl_test::ApplicationFixture {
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

TEST_F(TextureCacheTest, RetrievesCountByNameAndTheLastUnretrieveDestroys) {
    start_game();
    EXPECT_EQ(run("a = TextureCache:retrieve('red', 'NORMAL') b = TextureCache:retrieve('red', 'NORMAL') "
                  "return a ~= nil and b ~= nil"),
              "true");
    EXPECT_EQ(cache->count(idstring("red")), 2);
    kvl::Texture* red = cache->cached(idstring("red"));
    ASSERT_NE(dynamic_cast<kvl::SimpleTexture*>(red), nullptr);
    EXPECT_EQ(red->name(), idstring("red"));
    EXPECT_TRUE(red->colour_map());
    EXPECT_EQ(red->category(), idstring("world"));

    EXPECT_EQ(run("TextureCache:unretrieve(a) return 1"), "1");
    EXPECT_EQ(cache->count(idstring("red")), 1);
    // A wrapper gives its count back once.
    EXPECT_EQ(run("TextureCache:unretrieve(a) return 1"), "1");
    EXPECT_EQ(cache->count(idstring("red")), 1);
    EXPECT_EQ(run("TextureCache:unretrieve(b) return 1"), "1");
    EXPECT_EQ(cache->count(idstring("red")), -1) << "destroyed";

    EXPECT_EQ(run("return TextureCache:retrieve('nothing', 'NORMAL') == nil"), "true");
    EXPECT_EQ(cache->count(idstring("nothing")), -1);
}

TEST_F(TextureCacheTest, TypesOverTheDatabase) {
    start_game();
    kvl::Texture* flat = cache->get_texture("green", false, TextureCache::NORMAL);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(cache->get_texture("green", false, TextureCache::CUBEMAP), flat) << "the name is the key";
    EXPECT_EQ(cache->count(idstring("green")), 2);

    auto* cube = dynamic_cast<kvl::CubicTexture*>(cache->get_texture("blue", false, TextureCache::CUBEMAP));
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->faces()[0], nullptr);
    for (uint32_t face = 1; face < kvl::CubicTexture::FACE_COUNT; ++face)
        EXPECT_EQ(cube->faces()[face], nullptr);

    auto* volume = dynamic_cast<kvl::VolumetricTexture*>(
        cache->get_texture("red;green;blue", false, TextureCache::VOLUMEMAP));
    ASSERT_NE(volume, nullptr);
    std::vector<std::string> slices;
    for (kvl::ImageProducer* slice : volume->slices())
        slices.push_back(dynamic_cast<kvl::GeneralImageParser*>(slice)->name());
    EXPECT_THAT(slices, testing::ElementsAre("textures/red.tga", "textures/green.tga", "textures/blue.tga"));
    EXPECT_EQ(volume->name(), idstring("red;green;blue"));

    EXPECT_EQ(cache->get_texture("red;nothing", false, TextureCache::VOLUMEMAP), nullptr) << "one missing slice";
    EXPECT_EQ(cache->count(idstring("red;nothing")), -1);

    struct TypeCase {
        const char* text;
        int32_t type;
    };
    for (const TypeCase& c : {TypeCase{"NORMAL", 0}, TypeCase{"CUBEMAP", 1}, TypeCase{"VOLUMEMAP", 2},
                              TypeCase{"cubemap", 0}, TypeCase{"", 0}})
        EXPECT_EQ(TextureCache::type_of(c.text), c.type) << c.text;
}

TEST_F(TextureCacheTest, StreamedRequestsCallBackAtTheNextUpdate) {
    start_game();
    ASSERT_EQ(run("called = {} function note(name) called[#called + 1] = name end "
                  "TextureCache:request('green', 'NORMAL', note) TextureCache:request('blue', 'NORMAL', 5) "
                  "return #called"),
              "0");
    EXPECT_EQ(cache->pending_requests(), 2u);
    stream();
    EXPECT_EQ(cache->pending_requests(), 0u);
    ASSERT_NE(cache->cached(idstring("green")), nullptr) << "made from the streamed bytes";
    EXPECT_EQ(cache->count(idstring("green")), 0);
    ASSERT_NE(cache->cached(idstring("blue")), nullptr) << "a callback that is no function still streams";
    EXPECT_EQ(run("return #called"), "0") << "callbacks wait for the update";
    cache->update();
    EXPECT_EQ(run("return table.concat(called, ',')"), "green");

    // Cached: called at once, nothing streamed.
    EXPECT_EQ(run("TextureCache:request('green', 'NORMAL', note) return table.concat(called, ',')"), "green,green");
    EXPECT_EQ(cache->pending_requests(), 0u);

    EXPECT_THAT(run("TextureCache:request('green', 'NORMAL')"), HasSubstr("args.size() == 3"));
    EXPECT_EQ(run("TextureCache:request('nothing', 'NORMAL', note) return #called"), "2");
    EXPECT_EQ(cache->pending_requests(), 0u);

    // A retrieve and unretrieve of a streamed texture bring it to zero.
    EXPECT_EQ(run("t = TextureCache:retrieve('green', 'NORMAL') TextureCache:unretrieve(t) return 1"), "1");
    EXPECT_EQ(cache->count(idstring("green")), -1);
}

TEST_F(TextureCacheTest, AFileThatCannotBeReadCallsNobody) {
    start_game();
    ASSERT_EQ(run("called = 0 TextureCache:request('gone', 'NORMAL', function() called = called + 1 end) "
                  "return 1"),
              "1");
    stream();
    cache->update();
    EXPECT_EQ(cache->pending_requests(), 0u);
    EXPECT_EQ(cache->cached(idstring("gone")), nullptr);
    cache->update();
    EXPECT_EQ(run("return called"), "0");
}

// With threaded rendering, script releases and streamed textures wait for
// the freeze.
TEST_F(TextureCacheTest, ThreadedWorkWaitsForTheFreeze) {
    start_game(true);
    kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance();
    ASSERT_TRUE(freezer->active());
    ASSERT_EQ(run("a = TextureCache:retrieve('red', 'NORMAL') b = TextureCache:retrieve('red', 'NORMAL') "
                  "c = TextureCache:retrieve('blue', 'NORMAL') "
                  "TextureCache:unretrieve(a) TextureCache:unretrieve(c) return 1"),
              "1");
    EXPECT_EQ(cache->count(idstring("red")), 2) << "not before the freeze";
    EXPECT_EQ(cache->deferred_releases(), 2u);
    const auto cache_entries = [&] {
        size_t n = 0;
        for (const auto& entry : freezer->dynamic_queue())
            n += entry.valid && entry.rso == static_cast<kvl::RenderStateObject*>(cache);
        return n;
    };
    EXPECT_EQ(cache_entries(), 1u) << "scheduled once";
    freeze_when_idle();
    EXPECT_EQ(cache->count(idstring("red")), 1);
    EXPECT_EQ(cache->count(idstring("blue")), -1);
    EXPECT_EQ(cache->deferred_releases(), 0u);

    // The streamed texture is made inside the freeze, which destroys the request.
    ASSERT_EQ(run("called = '' TextureCache:request('green', 'NORMAL', function(n) called = n end) return 1"), "1");
    stream();
    EXPECT_EQ(cache->cached(idstring("green")), nullptr) << "waits for the freeze";
    EXPECT_EQ(cache->pending_requests(), 1u);
    freeze_when_idle();
    EXPECT_NE(cache->cached(idstring("green")), nullptr);
    EXPECT_EQ(cache->pending_requests(), 0u);
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(run("return called"), "green");
}

} // namespace
