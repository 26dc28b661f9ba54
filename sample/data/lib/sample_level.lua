-- The sample's level as an editor builds it: a ground, nine crates in three
-- columns of three two metres above it and a ball on top, and two crates
-- standing side by side on the ground in front of the stack, right of the
-- camera's line of sight, for the walker to push. The game reads the
-- level file this writes (data/levels/sample.level); the world counts in
-- centimetres.
local sample_level = {}

sample_level.file = "data/levels/sample.level"
sample_level.layer = "sample"
sample_level.crate_half_side = 50
sample_level.ball_radius = 40
-- Room between the stacked crates while they fall.
sample_level.gap = 10
-- How high the lowest crates' bottoms start above the ground.
sample_level.drop = 200
-- Midway between the two crates on the ground; they stand where crates
-- come to rest on it, their skin and the ground's apart.
sample_level.pair_centre = Vector3(120, -200, 0)
sample_level.skin = 1
-- The middle of the stack's footprint on the ground.
sample_level.stack_centre = Vector3(0, 0, 0)

-- Unit types and places: the ground, the crates column by column from the
-- bottom up, the ball, then the pair.
function sample_level.layout()
    local units = {{type = "ground", position = Vector3(0, 0, 0)}}
    local side = 2 * sample_level.crate_half_side + sample_level.gap
    for column = -1, 1 do
        for row = 0, 2 do
            units[#units + 1] = {type = "crate",
                position = sample_level.stack_centre +
                    Vector3(column * side, 0, sample_level.drop + sample_level.crate_half_side + row * side)}
        end
    end
    units[#units + 1] = {type = "ball",
        position = sample_level.stack_centre + Vector3(0, 0, sample_level.drop + 3 * side + sample_level.ball_radius)}
    local standing = sample_level.crate_half_side + 2 * sample_level.skin
    for _, offset in ipairs({-side / 2, side / 2}) do
        units[#units + 1] = {type = "crate", position = sample_level.pair_centre + Vector3(offset, 0, standing)}
    end
    return units
end

-- Places each unit of the layout in the world, files it in a level and
-- writes the level to path; the units go again.
function sample_level.build(path)
    local level = Level:new()
    level:set_layer(sample_level.layer)
    for _, placed in ipairs(sample_level.layout()) do
        local unit = World:spawn_unit(placed.type, placed.position, Rotation())
        level:add_unit(unit, nil)
        World:delete_unit(unit)
    end
    level:save(path)
    level:destroy()
end

return sample_level
