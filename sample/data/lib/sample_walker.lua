-- The player's walker: spawned clear of the crate stack, moved by the
-- player's controller in the frame of the world's camera (read every frame,
-- whichever camera it is), turned to face where it goes when that lies
-- ahead (sideways and back it steps without turning), its state machine
-- weighing idle against walk by its speed. Each footstep the walk's
-- trigger calls back is logged and handed to the listeners. G sends it to
-- the far side of the crate stack over the level's navigation graph: it
-- walks the path the graph finds at the walk's speed, facing where it goes,
-- until it stands at the goal or the player moves it.
local sample_world = require("sample_world")
local sample_input = require("sample_input")
local sample_level = require("sample_level")
local sample_navigation = require("sample_navigation")
local sample_walker = {}

-- Where it stands at the start: left of and in front of the stack, out of
-- the camera's view of it and off the ground the world tests look at.
sample_walker.start = Vector3(-350, -350, 0)
-- Centimetres a second at a full push of the stick: the walk's stride.
sample_walker.top_speed = 100
-- Functions called with the walker unit at each footstep.
sample_walker.footstep_listeners = {}
-- Its unit type, and whether load() spawns it: a game shared over the
-- network spawns one that is replicated, a joined game only once the host's
-- world is in (sample_network.lua).
sample_walker.unit_type, sample_walker.spawn_later = "walker", false
sample_walker.colours = {
    walker_body = Vector3(60, 110, 230),
    walker_head = Vector3(240, 200, 160),
    walker_legs = Vector3(70, 70, 90),
}

-- The key that sends the walker round the stack.
sample_walker.goal_key = "g"
-- The points it walks through, and the next one it walks to; nil when it
-- follows none.
sample_walker.path, sample_walker.next_point = nil, nil

local place, facing, clock = nil, nil, 0

-- Its models; the rest of its objects are bones.
sample_walker.models = {"torso", "head", "thigh_l_box", "shin_l_box", "thigh_r_box", "shin_r_box"}

local function colour(unit)
    for _, name in ipairs(sample_walker.models) do
        for _, material in ipairs(unit:get_objects(name)[1]:materials()) do
            local wanted = sample_walker.colours[material:name()]
            if wanted then material:set_diffuse_color(wanted, 255) end
        end
    end
end

function sample_walker.footstep(_, unit)
    local p = sample_walker.position()
    print(string.format("[sample] footstep %.4f %.4f %.2f %.2f", clock,
        sample_walker.machine:segment_relative_time("base"), p.x, p.y))
    for _, listener in ipairs(sample_walker.footstep_listeners) do listener(unit) end
end

function sample_walker.load()
    sample_input.load()
    sample_navigation.load()
    local keyboard = Input:keyboard()
    if keyboard ~= nil then
        keyboard:add_trigger(sample_walker.goal_key, function() sample_walker.go_round_the_stack() end)
    end
    if not sample_walker.spawn_later then sample_walker.spawn() end
end

function sample_walker.spawn()
    place, facing, clock = sample_walker.start, Rotation(), 0
    sample_walker.path = nil
    local unit = World:spawn_unit(sample_walker.unit_type, place, facing)
    -- Placed by its script: a network game sends its place, not its body's.
    unit:set_driving("script")
    colour(unit)
    sample_walker.unit = unit
    sample_walker.machine = unit:animation_state_machine()
    sample_walker.machine:set_callback_object({ footstep = sample_walker.footstep })
    -- Its body stays out of the crates' logs.
    table.insert(sample_world.unlogged, unit)
    sample_walker.speed = 0
end

-- Where the walker stands.
function sample_walker.position()
    return sample_walker.unit:get_objects("root")[1]:position()
end

-- Its torso: what a camera follows and looks at (the unit's origin is at
-- its feet).
function sample_walker.body()
    return sample_walker.unit:get_objects("torso")[1]
end

-- The camera's right and forward along the ground, each of length 1.
local function ground_axes(camera)
    local q = camera:new_rotation()
    local function flat(v)
        local length = math.sqrt(v.x * v.x + v.y * v.y)
        if length < 1e-6 then return nil end
        return Vector3(v.x / length, v.y / length, 0)
    end
    local right, forward = flat(q:x()), flat(q:y())
    -- A camera looking straight down goes by its up axis.
    forward = forward or flat(q:z())
    return right, forward
end

-- Walks to `goal` over the navigation graph; logs the path, or that there
-- is none.
function sample_walker.walk_to(goal)
    if sample_walker.unit == nil then return end
    local path = sample_navigation.path(place, goal)
    if #path == 0 then
        print(string.format("[walker] no path to %.2f %.2f", goal.x, goal.y))
        return
    end
    local points = {}
    for _, p in ipairs(path) do points[#points + 1] = string.format("%.9g %.9g %.9g", p.x, p.y, p.z) end
    print(string.format("[walker] path %d %s", #path, table.concat(points, " ")))
    sample_walker.path, sample_walker.next_point = path, 2
end

-- The goal opposite where it stands, across the stack's centre.
function sample_walker.go_round_the_stack()
    local centre = sample_level.stack_centre
    sample_walker.walk_to(Vector3(2 * centre.x - place.x, 2 * centre.y - place.y, place.z))
end

-- Along the path by the walk's stride this frame; answers the speed
-- walked, 0 once it stands at the goal.
local function follow_path(delta)
    local left = sample_walker.top_speed * delta
    local path = sample_walker.path
    while left > 0 and sample_walker.next_point <= #path do
        local to = path[sample_walker.next_point]
        local along = Vector3(to.x - place.x, to.y - place.y, 0)
        local length = along:length()
        if length > 1e-6 then facing = Rotation:look_at(along, Vector3(0, 0, 1)) end
        if length <= left then
            place, left = Vector3(to.x, to.y, place.z), left - length
            sample_walker.next_point = sample_walker.next_point + 1
        else
            place, left = place + along * (left / length), 0
        end
    end
    sample_walker.unit:warp_to(place, facing)
    if sample_walker.next_point > #path then
        sample_walker.path = nil
        print(string.format("[walker] reached %.9g %.9g %.9g", place.x, place.y, place.z))
        return 0
    end
    return 1
end

function sample_walker.update(delta)
    if sample_walker.unit == nil then return end
    clock = clock + delta
    local x, y = sample_input.move()
    local speed = math.sqrt(x * x + y * y)
    -- The player's own steps end a walk over the graph.
    if speed > 0 then sample_walker.path = nil end
    if sample_walker.path ~= nil then
        speed = follow_path(delta)
    elseif speed > 0 and sample_world.camera ~= nil then
        local right, forward = ground_axes(sample_world.camera)
        local along = right * x + forward * y
        place = place + along * (sample_walker.top_speed * delta)
        -- It turns to where it goes only when that lies ahead: the follow
        -- camera turns behind the walker's facing, and with it the way the
        -- keys point, so a walker turned sideways or back would spin.
        if y > 0 then facing = Rotation:look_at(along, Vector3(0, 0, 1)) end
        sample_walker.unit:warp_to(place, facing)
    end
    sample_walker.speed = speed * sample_walker.top_speed
    sample_walker.machine:set_parameter("move", "walk_weight", speed)
    sample_walker.machine:set_parameter("move", "idle_weight", 1 - speed)
end

return sample_walker
