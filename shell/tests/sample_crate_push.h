#pragma once
// Lua appended to the sample's main program by the tests of what the sample
// posts: the sample's own push hardly moves its crate, so in the game's frame
// 200 the test pushes the top crate of the right column off, away from the
// stack, and says "[test] pushed NAME"; the count of pushed crates is then
// not the stat's default.
namespace sample_crate_push {

inline const char* const push_a_crate_off = R"lua(
local pushing_update, pushing_frame = update, 0
function update(time, delta)
    pushing_update(time, delta)
    pushing_frame = pushing_frame + 1
    if pushing_frame == 200 then
        local hit = World:raycast(Vector3(400, 0, 256), Vector3(0, 0, 256))
        print(string.format("[test] pushed %s", sample_world.name_of(hit.unit)))
        hit.body:push(20, Vector3(400, 0, 0))
    end
end
)lua";

} // namespace sample_crate_push
