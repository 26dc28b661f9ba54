-- The sample's pool, behind the stack and left of the camera's line of
-- sight: a round water (data/effects/p_sample_pool.xml) that holds up a
-- crate of its own, and a fluid pouring into it from above. The floating
-- crate is no crate of the level: it stays out of the logs and the count,
-- and a save leaves it where it floats.
local sample_world = require("sample_world")
local sample_pool = {}

sample_pool.centre = Vector3(-400, 400, 0)
-- Where the pool's file puts the water's top.
sample_pool.level = 70
sample_pool.crate_start = Vector3(-400, 400, 80)
-- Above the water, clear of the crate.
sample_pool.pour_place = Vector3(-270, 470, 250)

function sample_pool.load()
    sample_pool.water = World:play_physic_effect("p_pool", sample_pool.centre)
    local crate = World:spawn_unit("floating_crate", sample_pool.crate_start, Rotation())
    table.insert(sample_world.unlogged, crate)
    sample_world.colour_unit(crate)
    require("sample_crate_pattern").paint(crate)
    sample_pool.crate = crate
    local fluids = World:physx_fluid_manager()
    fluids:load("pour")
    fluids:spawn_emitter("pour", sample_pool.pour_place, Rotation())
end

return sample_pool
