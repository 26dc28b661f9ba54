-- The sample's world: the level of sample_level.lua, its units spawned
-- from the unit database and falling with their bodies, lit by the sample
-- scene's sun and sky and seen through a camera of its own, on the sample
-- scene's line of sight but further back, so that the whole stack and the
-- ball on it stay in the picture: the world counts in centimetres.
local sample_scene = require("sample_scene")
local sample_level = require("sample_level")
local sample_world = {}

sample_world.world_file = "data/worlds/sample.xml"
sample_world.save_file = "save1.sav"
-- Centimetres per unit of the sample scene.
sample_world.scale = 100
-- The camera looks at the ground's centre down the sample scene's line of
-- sight (0, 0.8, -0.6), from 20 m away.
sample_world.eye = Vector3(0, -1600, 1200)
sample_world.looked_at = Vector3(0, 0, 0)
-- Units whose bodies the logs and the unit search leave out (the player's).
sample_world.unlogged = {}

-- Creates every unit of the level file, in the level's order.
function sample_world.load_level()
    sample_world.units = {}
    local level = Level:load(sample_level.file)
    for _, made in ipairs(level:create()) do
        sample_world.units[#sample_world.units + 1] = made[1]
    end
    level:destroy()
    sample_world.colour_units()
    -- Sparks where each crate lands.
    require("sample_effects").watch(sample_world.units)
end

-- A model's materials take the sample scene's colours; the ball its checker.
function sample_world.colour_unit(unit)
    sample_world.checker = sample_world.checker or TextureCache:retrieve("checker", "NORMAL")
    for _, object in ipairs(unit:get_objects("*")) do
        -- A cloth is among the objects too, and has no materials.
        for _, material in ipairs(object.materials and object:materials() or {}) do
            material:set_diffuse_color(sample_scene.diffuse[material:name()], 255)
            if material:name() == "checker" then
                material:set_texture("diffuse_texture", sample_world.checker)
                object:set_material(material:name(), material)
            end
        end
    end
end

function sample_world.colour_units()
    for _, unit in ipairs(sample_world.units) do sample_world.colour_unit(unit) end
end

function sample_world.load()
    World:load(sample_world.world_file)
    sample_world.load_level()
    require("sample_pool").load()
    require("sample_fixed_crate").load()
    require("sample_flag").load()
    require("sample_car").load()
    sample_world.view()
end

-- The world's sun, sky and camera, and the viewport that shows them.
function sample_world.view()
    local scale = sample_world.scale
    sample_world.sun, sample_world.sky = sample_scene.light(World)
    local viewport = Application:create_world_viewport(0, 0, 1, 1)
    local camera = sample_scene.make_view(World, viewport, sample_world.eye, sample_world.looked_at, 0.5 * scale)
    camera:set_far_range(100 * scale)
    sample_world.camera = camera
    sample_world.viewport = viewport
    Application:set_clear_color("world", sample_scene.clear_color)
end

-- From the camera through the screen's centre; the unit hit gets a push
-- along the ray.
function sample_world.push_centre()
    if sample_world.joined then return nil end
    local from = sample_world.eye
    local along = sample_world.looked_at - from
    local hit = World:raycast(from, from + along * 2)
    if hit == nil or hit.unit == nil then
        print("[world] ray hit nothing")
        return nil
    end
    print(string.format("[world] ray hit %s", sample_world.name_of(hit.unit)))
    hit.body:push(20, hit.ray * 300)
    -- The sounds tell a push from a hit.
    sample_world.pushed = hit.unit
    return hit.unit
end

function sample_world.name_of(unit)
    for i, each in ipairs(sample_world.units) do
        if each == unit then return string.format("%s_%d", unit:type(), i) end
    end
    return unit:type()
end

-- Every body in the world but those of the unlogged units.
function sample_world.logged_bodies()
    local bodies = {}
    for _, body in ipairs(World:find_bodies("sphere", Vector3(0, 0, 0), 100000)) do
        local logged = true
        for _, unit in ipairs(sample_world.unlogged) do
            if body:unit() == unit then logged = false end
        end
        if logged then bodies[#bodies + 1] = body end
    end
    return bodies
end

-- Where a unit is: the place of its first object.
function sample_world.unit_position(unit)
    return unit:get_objects("*")[1]:position()
end

-- A rotation as its x and z axes.
local function axes(q)
    local x, z = q:x(), q:z()
    return x.x, x.y, x.z, z.x, z.y, z.z
end

-- One line per body: its unit, position, rotation and whether it sleeps.
function sample_world.log_bodies(frame)
    local bodies = sample_world.logged_bodies()
    local lines = {}
    for _, body in ipairs(bodies) do
        local p, q = body:position(), body:rotation()
        local ax, ay, az, zx, zy, zz = axes(q)
        lines[#lines + 1] = string.format("[world] frame %d body %s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %s",
            frame, sample_world.name_of(body:unit()), p.x, p.y, p.z, ax, ay, az, zx, zy, zz,
            body:active() and "awake" or "asleep")
    end
    table.sort(lines)
    for _, line in ipairs(lines) do print(line) end
end

function sample_world.log_units(frame)
    for i, unit in ipairs(sample_world.units) do
        local p, q = sample_world.unit_position(unit), unit:rotation()
        local ax, ay, az, zx, zy, zz = axes(q)
        print(string.format("[world] frame %d unit %s %s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", frame,
            sample_world.name_of(unit), unit:type(), p.x, p.y, p.z, ax, ay, az, zx, zy, zz))
    end
end

-- Saves, deletes every unit and asks for the save back; the load happens
-- at the start of the next frame.
function sample_world.save_and_reload()
    if sample_world.shared then return end
    print("[world] saved " .. tostring(Save:save(sample_world.save_file)))
    for _, unit in ipairs(sample_world.units) do World:delete_unit(unit) end
    print("[world] load asked " .. tostring(Save:load(sample_world.save_file)))
end

-- After a load the units are those the bodies belong to, ordered by type
-- and place.
function sample_world.find_units()
    local units, seen = {}, {}
    for _, body in ipairs(sample_world.logged_bodies()) do
        local unit = body:unit()
        if unit ~= nil and not seen[unit] then
            seen[unit] = true
            units[#units + 1] = unit
        end
    end
    local function key(unit)
        local p = sample_world.unit_position(unit)
        return string.format("%s %12.3f %12.3f %12.3f", unit:type(), p.x, p.y, p.z)
    end
    table.sort(units, function(a, b) return key(a) < key(b) end)
    sample_world.units = units
end

function sample_world.render()
    Application:render("World", sample_world.viewport)
    Application:stats("title", "korvelx sample")
end

return sample_world
