-- The level's navigation graph ("level"): a lattice of points on the
-- ground, 50 cm apart, each linked to its eight neighbours where the walker
-- fits between them. Every crate and the ball of the level carry a dynamic
-- area, their footprint grown by the walker's room, that follows them where
-- they come to rest, after their fall, a push or a load: the links through them close
-- and the area's corners lead round them. Built once the level's units are
-- in the world, while the stack still hangs above the ground.
local sample_world = require("sample_world")
local sample_navigation = {}

sample_navigation.name = "level"
sample_navigation.spacing = 50
-- The lattice covers the ground from -reach to reach in x and in y.
sample_navigation.reach = 500
-- Half the walker's width and some room: how far a link keeps from what
-- stands in the way.
sample_navigation.clearance = 35
-- How far an area's corners stand out from the footprint's sides, beyond
-- the clearance so that the links along its sides stay open.
sample_navigation.corner_margin = 45
-- The slots whose bodies the graph's casts meet: the ground (its steps) and
-- the crates and ball; not the walker, who walks the graph.
sample_navigation.slots = {1, 2}
-- Half the side of the footprint of each unit type that is in the way.
sample_navigation.footprints = {crate = 50, ball = 40}
-- A path's search may look at this many nodes: the whole lattice.
sample_navigation.search_nodes = 2000

-- Centimetres a unit may move in a frame and still be at rest: an area
-- follows its unit once it rests, so that a falling or rolling unit does
-- not queue a rebuild every frame.
sample_navigation.rest_distance = 0.5

-- Where each area was last placed, by its id; each unit's area id and
-- where it stood the frame before, by the unit's key.
local areas, next_id, ids, last_seen = {}, 1, {}, {}

function sample_navigation.load()
    local nav = Search:nav(sample_navigation.name)
    nav:set_slot_mask(unpack(sample_navigation.slots))
    nav:set_sphere_cast_radius(sample_navigation.clearance)
    -- Diagonal neighbours are 71 cm apart, the next ones 100.
    nav:set_autolink(1.5 * sample_navigation.spacing, 0.8)
    nav:set_max_search_nodes(sample_navigation.search_nodes)
    local n = sample_navigation.reach / sample_navigation.spacing
    for ix = -n, n do
        for iy = -n, n do
            nav:add_static(Vector3(ix * sample_navigation.spacing, iy * sample_navigation.spacing, 0))
        end
    end
    nav:build_static()
    sample_navigation.graph = nav
    areas, next_id, ids, last_seen = {}, 1, {}, {}
end

-- The unit's footprint on the ground: four corners round its place, square
-- to its most level axis.
local function footprint(unit, half)
    local object = unit:get_objects("*")[1]
    local centre, q = object:position(), object:rotation()
    local axis = q:x()
    for _, other in ipairs({q:y(), q:z()}) do
        if math.abs(other.z) < math.abs(axis.z) then axis = other end
    end
    local length = math.sqrt(axis.x * axis.x + axis.y * axis.y)
    local u = Vector3(axis.x / length, axis.y / length, 0) * (half + sample_navigation.corner_margin)
    local v = Vector3(-u.y, u.x, 0)
    local c = Vector3(centre.x, centre.y, 0)
    return c - u - v, c + u - v, c + u + v, c - u + v
end

-- A unit's area keeps its id while the unit lives. A unit without one takes
-- the area last placed within 30 cm of it that no live unit holds, so that
-- a loaded game's units take over the areas of the units they replace;
-- else a new one.
local function area_of(unit, place, held)
    local id = ids[unit:key()]
    if id ~= nil then return id end
    local distance = 30
    for other, last in pairs(areas) do
        local d = (last - place):length()
        if not held[other] and d < distance then id, distance = other, d end
    end
    if id == nil then
        id = next_id
        next_id = next_id + 1
    end
    ids[unit:key()], held[id] = id, true
    return id
end

-- Moves each area to its unit where the unit rests; the graph rebuilds an
-- area only once a corner moved more than 10 cm. Called once a frame.
function sample_navigation.update()
    local nav = sample_navigation.graph
    if nav == nil then return end
    local units, held, seen = {}, {}, {}
    for _, unit in ipairs(sample_world.units or {}) do
        local half = unit:alive() and sample_navigation.footprints[unit:type()]
        if half then
            units[#units + 1] = {unit, half}
            if ids[unit:key()] then held[ids[unit:key()]] = true end
        end
    end
    for _, each in ipairs(units) do
        local unit, half = each[1], each[2]
        local place = sample_world.unit_position(unit)
        local before = last_seen[unit:key()]
        seen[unit:key()] = place
        if before ~= nil and (place - before):length() < sample_navigation.rest_distance then
            local id = area_of(unit, place, held)
            areas[id] = place
            nav:move_dynamic(nil, id, footprint(unit, half))
        end
    end
    last_seen = seen
end

-- The points from `from` to `to` over the graph, both included; empty when
-- there is no way.
function sample_navigation.path(from, to)
    return sample_navigation.graph:search(from, to)
end

return sample_navigation
