-- The sample's pawn, at the back right of the ground: a 60 cm block with no
-- body, moved by its mover (a capsule as wide and high as the block,
-- data/units/pawn.xml). Spawned above the ground it falls onto it under
-- the mover's own gravity; then it walks ahead along +x at a steady pace
-- for a while and stops: each frame its script asks for the next place and
-- the mover sweeps it there over the ground.
local sample_world, sample_scene = require("sample_world"), require("sample_scene")
local sample_pawn = {}

-- The block's bottom, 70 cm above the ground.
sample_pawn.start = Vector3(150, 450, 70)
-- Seconds of game time from the first frame the walk starts and lasts.
sample_pawn.walk_at, sample_pawn.walk_for = 1, 2
-- cm/s.
sample_pawn.speed = 100
sample_pawn.colour = Vector3(40, 170, 160)

function sample_pawn.load()
    sample_scene.diffuse.pawn = sample_pawn.colour
    local unit = World:spawn_unit("pawn", sample_pawn.start, Rotation())
    sample_world.colour_unit(unit)
    sample_pawn.unit = unit
    sample_pawn.began = nil
end

-- Where the block's bottom is.
function sample_pawn.position()
    return sample_pawn.unit:get_objects("root")[1]:position()
end

-- Once a frame: the first spawns it; the walk goes by the game's clock
-- from the first frame.
function sample_pawn.update(time, delta)
    if sample_pawn.unit == nil then sample_pawn.load() end
    local unit = sample_pawn.unit
    if not unit:alive() then return end
    sample_pawn.began = sample_pawn.began or time
    local t = time - sample_pawn.began
    if t >= sample_pawn.walk_at and t < sample_pawn.walk_at + sample_pawn.walk_for then
        unit:warp_to(sample_pawn.position() + Vector3(sample_pawn.speed * delta, 0, 0), unit:rotation())
    end
end

return sample_pawn
