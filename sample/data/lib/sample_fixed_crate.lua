-- A crate fixed on the ground in its far left corner, clear of the stack,
-- the pool and every path: its body is the triangle mesh the data compiler
-- cooks at the start from the crate's model (db/objects/fixed_crate.korvel), which
-- a fixed body may take and a moving one may not. Like the pool's crate it
-- stays out of the logs, the count and the saves.
local sample_world = require("sample_world")
local sample_fixed_crate = {}

sample_fixed_crate.place = Vector3(-550, 550, 50)

function sample_fixed_crate.load()
    local crate = World:spawn_unit("fixed_crate", sample_fixed_crate.place, Rotation())
    table.insert(sample_world.unlogged, crate)
    sample_world.colour_unit(crate)
    sample_fixed_crate.crate = crate
end

return sample_fixed_crate
