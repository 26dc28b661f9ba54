#pragma once
// The animation cutter's fixture files, shared by the in-process test and the
// game run: two compiled animations (walk, 1 s, and run, 2 s, one bone "hips"
// moving along x at 10 and 20 cm/s, trigger events written by hand as
// fractions of their length), the animatable sets the strips name, and the
// script that edits, saves and reloads them, asserting as it goes.
#include "../animation_project.h"

#include "animation/data/animation_blob.h"

#include <string>
#include <utility>
#include <vector>

namespace cutter_files {

// One bone along x at speed; sampled keys every 0.25 s; triggers (fraction, name).
inline std::string cutter_image(float length, float speed, const std::vector<std::pair<float, const char*>>& triggers,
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

inline std::string walk_blb() { return animation_test::deflate_blb(cutter_image(1.0f, 10.0f, {{0.5f, "step"}})); }
inline std::string run_blb() { return animation_test::deflate_blb(cutter_image(2.0f, 20.0f, {{0.25f, "jump"}})); }

inline const char* const definitions = R"(<anim_def><animatable_set name="legs"><bone name="hips"/></animatable_set>
            <animatable_set name="arms"><bone name="hand"/></animatable_set></anim_def>)";

// Reads anims/walk.blb and anims/run.blb; saves out/joined.blb and
// out/joined_swapped.blb.
inline const char* const script = R"(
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
        fails(function() C:strip(merged, 'no_such_set') end, '[Lua] AnimationCutter:strip argument 3 (bones) needs an animatable set\'s name or a table of bone names, got "no_such_set"')

        local packed = C:compress(run, {position_tolerance = 0.1}, {hips = {pack_rotations = false}, nobody = {}})
        assert(math.abs(x(packed, 'hips', 1.3) - 26) < 0.2)
        fails(function() C:compress(packed, {}, {}) end, '[Lua] AnimationCutter:compress argument 2 (holder) needs an animation with sampled keys (not compressed), got userdata')
        fails(function() C:cut(packed, 0, 1) end, '[Lua] AnimationCutter:cut argument 2 (holder) needs an animation with sampled keys')
        fails(function() C:join(walk, C:add_prefix(run, 'x')) end, '[Lua] AnimationCutter:join argument 3 (second) needs sampled keys for every bone of the first animation')
        fails(function() C:cut(run, 0, 1/0) end, 'finite')
        fails(function() C:cut(C, 0, 1) end, '[Lua] AnimationCutter:cut argument 2 (holder) needs a live AnimationHolder, got table')
        local gone = C:duplicate(walk)
        gone:free()
        fails(function() C:duplicate(gone) end, '[Lua] AnimationCutter:duplicate argument 2 (holder) needs a live AnimationHolder, got userdata')

        C:save(joined, 'out/joined.blb')
        C:save_cross_compiled(joined, 'out/joined_swapped.blb')
        local again = C:load('out/joined.blb')
        assert(again:length() == 3 and x(again, 'hips', 2) == 20 and again:bones()[1] == 'hips')
)";

} // namespace cutter_files
