// The animation cutter from scripts and from C++ on the shared fixture files:
// edited, saved and loaded again in a running game, and the event times of
// cuts, joins and merges.
#include "../../scene/loader_fixture.h"
#include "../../world/world_script_support.h"
#include "cutter_files.h"

#include "animation/cutscene/animation_cutter.h"
#include "animation/data/animation_blob.h"
#include "animation/definitions/animation_manager.h"

#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using cutter_files::cutter_image;

animation::LoadedAnimation cutter_loaded(const std::string& image) {
    auto blob = std::make_unique<kvl::inplace::Blob>(::operator new(image.size()), static_cast<uint32_t>(image.size()), true);
    std::memcpy(blob->data(), image.data(), image.size());
    return animation::adopt_animation_image(std::move(blob), "test");
}

std::vector<std::pair<float, std::string>> cutter_triggers(const BlobImage& image) {
    std::vector<std::pair<float, std::string>> out;
    for (uint32_t i = 0; i < image.trigger_count(); ++i)
        out.emplace_back(image.trigger(i).time, image.trigger(i).name);
    return out;
}

class AnimationCutterTest : public kvl_test::LoaderFixture {
protected:
    void start() {
        write_start("anims/walk.blb", cutter_files::walk_blb());
        write_start("anims/run.blb", cutter_files::run_blb());
        write_start("data/anims/rig.xml", cutter_files::definitions);
        start_game();
        animation::AnimationManager::instance()->load_definitions("data/anims/rig.xml");
        L = kvl::LuaInterpreter::current()->state();
    }
    lua_State* L = nullptr;
};

TEST_F(AnimationCutterTest, ScriptsCutJoinMergeStripCompressAndSave) {
    start();
    world_test::run(L, cutter_files::script);
    // The cross-compiled file holds the same image with its fields reversed:
    // the size word after the zlib stream is the native file's, reversed.
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    kvl::Archive native = files->open("out/joined.blb", "r", "", 0);
    kvl::Archive swapped = files->open("out/joined_swapped.blb", "r", "", 0);
    ASSERT_TRUE(kvl::is_valid_archive(native) && kvl::is_valid_archive(swapped));
    std::vector<unsigned char> a(static_cast<size_t>(native.size())), b(static_cast<size_t>(swapped.size()));
    native.checked_read(a.data(), static_cast<uint32_t>(a.size()));
    swapped.checked_read(b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_GT(a.size(), 4u);
    EXPECT_NE(a, b);
    uint32_t image_size = 0;
    std::memcpy(&image_size, a.data() + a.size() - 4, 4);
    EXPECT_EQ(animation::load_named_animation("out/joined.blb", "test").image->size(), image_size);
}

// A tolerance below 0 would split the fitting forever (no segment's error is
// below 0): it, and one that is not finite, is a Lua error naming the key.
TEST_F(AnimationCutterTest, CompressRefusesTolerancesBelowZeroOrNotFinite) {
    start();
    world_test::run(L, "C = AnimationCutter run = C:load('anims/run.blb')");
    const struct {
        const char* call;
        const char* names;
    } cases[] = {
        {"C:compress(run, {position_tolerance = -1}, {})", "AnimationCutter:compress argument 3 (position_tolerance)"},
        {"C:compress(run, {rotation_tolerance = -1e-9}, {})", "AnimationCutter:compress argument 3 (rotation_tolerance)"},
        {"C:compress(run, {position_tolerance = 0 / 0}, {})", "AnimationCutter:compress argument 3 (position_tolerance)"},
        {"C:compress(run, {rotation_tolerance = math.huge}, {})", "AnimationCutter:compress argument 3 (rotation_tolerance)"},
        {"C:compress(run, {}, {hips = {position_tolerance = -0.5}})", "AnimationCutter:compress argument 4 (position_tolerance)"},
    };
    for (const auto& c : cases) {
        const std::string error = world_test::script_error(L, c.call);
        EXPECT_NE(error.find(c.names), std::string::npos) << c.call << ": " << error;
    }
    // A tolerance of 0 fits down to the shortest span and ends.
    EXPECT_EQ(world_test::eval(L, "C:compress(run, {position_tolerance = 0, rotation_tolerance = 0}, {}):length()"), "2");
}

TEST(AnimationCutterEvents, EventTimesStayFractionsOfTheResult) {
    const AnimationCutter* cutter = AnimationCutter::instance();
    // Triggers at 0.5, 1.5 and 2.5 s of 3 s; the cut [1, 2] keeps 1.5 s, at 0.5 of 1 s.
    const animation::LoadedAnimation three =
        cutter_loaded(cutter_image(3.0f, 1.0f, {{1.0f / 6.0f, "a"}, {0.5f, "b"}, {5.0f / 6.0f, "c"}}));
    const animation::LoadedAnimation cut = cutter->cut(*three.root, 1.0f, 2.0f);
    ASSERT_EQ(cut.root->trigger_count(), 1u);
    EXPECT_NEAR(cut.root->trigger(0).time, 0.5f, 1e-6f);
    EXPECT_STREQ(cut.root->trigger(0).name, "b");
    // A join of 1 s and 2 s: the first's f at f / 3, the second's at (1 + 2 f) / 3.
    const animation::LoadedAnimation one = cutter_loaded(cutter_image(1.0f, 1.0f, {{0.5f, "first"}}));
    const animation::LoadedAnimation two = cutter_loaded(cutter_image(2.0f, 1.0f, {{0.25f, "second"}}));
    const animation::LoadedAnimation joined = cutter->join(*one.root, *two.root);
    const auto events = cutter_triggers(*joined.root);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NEAR(events[0].first, 0.5f / 3.0f, 1e-6f);
    EXPECT_NEAR(events[1].first, (1.0f + 2.0f * 0.25f) / 3.0f, 1e-6f);
    // Merged: equal times in seconds list the second's first; fractions of 2 s.
    const animation::LoadedAnimation other = cutter_loaded(cutter_image(2.0f, 1.0f, {{0.25f, "late"}}, "arm"));
    const animation::LoadedAnimation merged = cutter->merge(*one.root, *other.root);
    const auto both = cutter_triggers(*merged.root);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].second, "late");
    EXPECT_EQ(both[1].second, "first");
    EXPECT_NEAR(both[0].first, 0.25f, 1e-6f);
    EXPECT_NEAR(both[1].first, 0.25f, 1e-6f);
    // A pause of length 0 keeps its events at 0.
    const animation::LoadedAnimation nothing = cutter->cut(*three.root, 1.5f, 1.5f);
    ASSERT_EQ(nothing.root->trigger_count(), 1u);
    EXPECT_EQ(nothing.root->trigger(0).time, 0.0f);
    delete AnimationCutter::instance();
}

} // namespace
