-- The sample's follow camera: a target camera of the World viewport's
-- director, made from the "follow" definition of data/settings/cameras.xml,
-- that stays behind and above a unit and keeps its line of sight out of the
-- crates. It drives the world's own camera object, so sample_world.camera
-- keeps being the camera the world is seen through.
local sample_world = require("sample_world")
local sample_camera = {}

sample_camera.definition = "follow"

-- From now on the world is seen from behind the unit. Given one of its
-- objects, the camera follows that object and looks at it: a unit whose
-- origin is at its feet, on the ground, is followed by its body, so that the
-- line of sight starts above the ground and the camera looks at the body.
function sample_camera.follow(unit, object)
    local director = sample_world.viewport:director()
    if sample_camera.view == nil then
        sample_camera.view = director:make_camera(sample_world.camera, sample_camera.definition)
        sample_camera.defined_offset = sample_camera.view:target_world_offset()
    end
    sample_camera.view:set_target_world_offset(object and Vector3(0, 0, 0) or sample_camera.defined_offset)
    sample_camera.view:set_both(object or unit)
    sample_camera.unit = unit
    director:set_camera(sample_camera.view)
    print(string.format("[camera] following %s", sample_world.name_of(unit)))
end

-- The first unit of the world of that type, in the world's order.
function sample_camera.first_of(type)
    for _, unit in ipairs(sample_world.units) do
        if unit:type() == type then return unit end
    end
    return nil
end

return sample_camera
