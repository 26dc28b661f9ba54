// The texture cache on a started application over a project database with
// Targa textures: counts by name, types, streamed requests and their
// callbacks, and the releases that wait for the render-state freeze.
#include "texture_cache_fixture.h"

#include <gmock/gmock.h>

namespace {

using kvl::idstring;
using testing::HasSubstr;
using TextureCacheTest = kvl_test::TextureCacheFixture;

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

    EXPECT_THAT(run("TextureCache:request('green', 'NORMAL')"),
                HasSubstr("[Lua] TextureCache:request argument 4 needs a value (request takes name, type, callback), "
                          "got no value"));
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
