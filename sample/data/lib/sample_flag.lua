-- The sample's flag, at the right of the ground: a cloth on a 3 m
-- post (data/objects/flag.xml), hung at the post by its sheet's left
-- column and blown by gusts the sample gives the flag alone (a wind of the
-- world would push the crates too).
local sample_world = require("sample_world")
local sample_flag = {}

-- The unit's origin is the post's middle (its orientation object), so it
-- stands half the post's height up.
sample_flag.place = Vector3(480, 150, 150)
-- The sheet's cells a side; its vertex (j, i) is j + i * (cells + 1). Its
-- left column, by the post, runs up from `column_foot` for `side` cm (the
-- model's numbers, from the post's middle).
sample_flag.cells = 6
sample_flag.column_foot = Vector3(3.75, 0, 60)
sample_flag.side = 80
-- cm/s² of the strongest gust.
sample_flag.gust = 1500

function sample_flag.load()
    local unit = World:spawn_unit("flag", sample_flag.place, Rotation())
    sample_world.colour_unit(unit)
    sample_flag.unit = unit
    sample_flag.cloth = nil
end

local function find_cloth()
    local p = sample_flag.place
    for _, cloth in ipairs(ClothManager:find_cloths(p - Vector3(300, 300, 300), p + Vector3(300, 300, 300))) do
        if cloth:unit() == sample_flag.unit then return cloth end
    end
end

-- Once a frame: the first finds the cloth and hangs it where its column
-- is; every one blows.
function sample_flag.update(time)
    if sample_flag.unit == nil or not sample_flag.unit:alive() then return end
    local cloth = sample_flag.cloth
    if cloth == nil then
        cloth = find_cloth()
        if cloth == nil then return end
        local n = sample_flag.cells
        for i = 0, n do
            local at = sample_flag.place + sample_flag.column_foot + Vector3(0, 0, sample_flag.side * i / n)
            cloth:attach_vertex_to_position(i * (n + 1), at)
        end
        sample_flag.cloth = cloth
    end
    local g = sample_flag.gust
    cloth:set_external_acceleration(Vector3(g * (0.6 + 0.4 * math.sin(4 * time)), 0.8 * g * math.sin(5 * time), 0))
end

return sample_flag
