// The animation cutter from scripts and from C++: two compiled files (walk,
// 1 s, and run, 2 s, one bone "hips" moving along x at 10 and 20 cm/s, with
// trigger events written by hand as fractions of their length), edited,
// saved and loaded again in a running game.
#include "../../scene/loader_fixture.h"
#include "../../world/world_script_support.h"
#include "../animation_project.h"

#include "animation/animation_blob.h"
#include "animation/animation_manager.h"
#include "animation/cutscene/animation_cutter.h"

#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One bone along x at speed; sampled keys every 0.25 s; triggers (fraction, name).
std::string cutter_image(float length, float speed, const std::vector<std::pair<float, const char*>>& triggers,
                         const char* bone = "hips") {
    kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* root = AnimationBlob::create(arena);
    root->length = length;
    root->bones.allocate(1, arena);
    root->bones[0] = arena.intern_string(bone);
    root->beats.allocate(0, arena);
    root->triggers.allocate(static_cast<uint32_t>(triggers.size()), arena);
    for (uint32_t i = 0; i < triggers.size(); ++i)
        root->triggers[i] = {triggers[i].first, arena.intern_string(triggers[i].second)};
    const auto n = static_cast<uint32_t>(length * 4.0f) + 1;
    auto* position = create_track<SampledPositionData>(arena);
    auto* rotation = create_track<SampledRotationData>(arena);
    position->keys.allocate(n, arena);
    rotation->keys.allocate(n, arena);
    for (uint32_t k = 0; k < n; ++k) {
        const float t = static_cast<float>(k) * 0.25f;
        position->keys[k] = SampledPositionKey{t, {speed * t, 0, 0}, 0, {}};
        rotation->keys[k] = SampledRotationKey{t, {0, 0, 0, 1}, 0, {}};
    }
    root->_positions.allocate(1, arena);
    root->_rotations.allocate(1, arena);
    root->_positions[0].set(position);
    root->_rotations[0].set(rotation);
    std::unique_ptr<kvl::inplace::Blob> blob = make_blob_image(*root, arena);
    return std::string(static_cast<const char*>(blob->data()), blob->size());
}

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
        write_start("anims/walk.blb", animation_test::deflate_blb(cutter_image(1.0f, 10.0f, {{0.5f, "step"}})));
        write_start("anims/run.blb", animation_test::deflate_blb(cutter_image(2.0f, 20.0f, {{0.25f, "jump"}})));
        write_start("data/anims/rig.xml", R"(<anim_def><animatable_set name="legs"><bone name="hips"/></animatable_set>
            <animatable_set name="arms"><bone name="hand"/></animatable_set></anim_def>)");
        start_game();
        animation::AnimationManager::instance()->load_definitions("data/anims/rig.xml");
        L = kvl::LuaInterpreter::current()->state();
    }
    lua_State* L = nullptr;
};

TEST_F(AnimationCutterTest, ScriptsCutJoinMergeStripCompressAndSave) {
    start();
    world_test::run(L, R"(
        local C = AnimationCutter
        local function fails(f, text)
            local co = coroutine.create(f)
            local ok, message = coroutine.resume(co)
            assert(not ok and string.find(message, text, 1, true), tostring(message))
        end
        local function x(h, bone, t) return h:position(bone, t).x end
        local walk = C:load('anims/walk.blb')
        local run = C:load('anims/run.blb')
        assert(walk:length() == 1 and run:length() == 2)

        local whole = C:cut(run, 0, 2)
        assert(whole:length() == 2 and x(whole, 'hips', 0) == 0 and x(whole, 'hips', 2) == 40 and x(whole, 'hips', 1.1) == x(run, 'hips', 1.1))
        local middle = C:cut(run, 0.5, 1.5)
        assert(middle:length() == 1 and x(middle, 'hips', 0) == 10 and x(middle, 'hips', 1) == 30)

        local joined = C:join(walk, run)
        assert(joined:length() == 3)
        assert(x(joined, 'hips', 0.5) == 5 and x(joined, 'hips', 0.999) > 9.98 and x(joined, 'hips', 1) == 0)
        assert(x(joined, 'hips', 1.0001) < 0.1 and x(joined, 'hips', 2) == 20)
        local paused = C:join(C:pause(0.5), walk)
        assert(paused:length() == 1.5 and x(paused, 'hips', 0.25) == 0 and x(paused, 'hips', 1) == 5)

        local prefixed = C:add_prefix(run, 'b_')
        assert(prefixed:bones()[1] == 'b_hips' and x(prefixed, 'b_hips', 1) == 20 and prefixed:position('hips', 1) == nil)
        local merged = C:merge(walk, prefixed)
        local bones = merged:bones()
        assert(merged:length() == 2 and #bones == 2 and bones[1] == 'hips' and bones[2] == 'b_hips')

        assert(#C:strip(merged, 'legs'):bones() == 1 and C:strip(merged, 'legs'):bones()[1] == 'hips')
        local kept = C:strip(merged, {'b_hips', 'b_hips', 7})
        assert(#kept:bones() == 1 and kept:bones()[1] == 'b_hips')
        assert(#C:strip(merged, 5):bones() == 0 and C:strip(merged, 5):length() == 2)
        fails(function() C:strip(merged, 'no_such_set') end, 'No animatable set named no_such_set')

        local packed = C:compress(run, {position_tolerance = 0.1}, {hips = {pack_rotations = false}, nobody = {}})
        assert(math.abs(x(packed, 'hips', 1.3) - 26) < 0.2)
        fails(function() C:compress(packed, {}, {}) end, 'SampledPositionData::TYPE_ID')
        fails(function() C:cut(packed, 0, 1) end, 'SampledPositionData::TYPE_ID')
        fails(function() C:join(walk, C:add_prefix(run, 'x')) end, 'missing from the second animation')
        fails(function() C:cut(run, 0, 1/0) end, 'finite')
        fails(function() C:cut(C, 0, 1) end, 'No live animation holder')
        local gone = C:duplicate(walk)
        gone:free()
        fails(function() C:duplicate(gone) end, 'No live animation holder')

        C:save(joined, 'out/joined.blb')
        C:save_cross_compiled(joined, 'out/joined_swapped.blb')
        local again = C:load('out/joined.blb')
        assert(again:length() == 3 and x(again, 'hips', 2) == 20 and again:bones()[1] == 'hips')
    )");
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
