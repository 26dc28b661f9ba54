-- The floating crate's painted face: a texture the texture generator makes
-- each frame with the chain of data/post/crate_pattern.xml (wood and slate
-- squares tiled at twice their size, each texel mixed with the one four to
-- its right, a darker frame), drawn by the post processor of the scene
-- "CratePattern" into a target of the script's, which the floating crate's
-- own material shows in place of its red.
local sample_crate_pattern = {}

sample_crate_pattern.side = 32
sample_crate_pattern.materials = "data/objects/floating_crate_materials.xml"
-- Units to paint once the pattern is set up.
local waiting = {}

-- The shaders, templates, target and the pattern scene's view. Done in the
-- first frame's render rather than in init: loading shaders and templates
-- waits for the render thread, which the loading screen uses while init runs.
local function set_up()
    Application:load_shader_config("data/shaders/win32/crate_pattern_shaders")
    Application:load_render_templates("data/shaders/crate_pattern_templates.xml")
    local side = sample_crate_pattern.side
    sample_crate_pattern.target = Application:create_texture("render_target", side, side)
    -- The pattern's scene holds nothing but a camera: its one layer runs
    -- the chain over the whole target.
    local viewport = Application:create_scene_viewport(0, 0, 1, 1)
    local camera = CratePattern:create_camera()
    local director = viewport:director()
    local view = director:make_camera(camera, "fixed")
    view:set_camera(Vector3(0, -1, 0))
    view:set_target(Vector3(0, 0, 0))
    director:set_camera(view)
    sample_crate_pattern.camera, sample_crate_pattern.viewport = camera, viewport
end

-- The crate's own material, white, showing the target. Only the cube's
-- material is the crate's own (its configuration names only that one): the
-- far block's material is every crate's.
local function paint_now(unit)
    unit:set_material_config(sample_crate_pattern.materials)
    for _, object in ipairs(unit:get_objects("*")) do
        for _, material in ipairs(object.materials and object:materials() or {}) do
            if material:name() == "red" then
                material:set_diffuse_color(Vector3(255, 255, 255), 255)
                material:set_texture("diffuse_texture", sample_crate_pattern.target)
                object:set_material(material:name(), material)
            end
        end
    end
end

function sample_crate_pattern.paint(unit)
    if sample_crate_pattern.target == nil then
        waiting[#waiting + 1] = unit
    else
        paint_now(unit)
    end
end

-- Draws the pattern; called each frame before the world is drawn.
function sample_crate_pattern.render()
    if sample_crate_pattern.target == nil then
        set_up()
        for _, unit in ipairs(waiting) do
            if unit:alive() then paint_now(unit) end
        end
        waiting = {}
    end
    Application:render("CratePattern", sample_crate_pattern.viewport, sample_crate_pattern.target)
end

return sample_crate_pattern
