-- The sample's scene: a ground plane, a cube and a sphere lit by one
-- directional light, seen through a fixed camera that fills the screen.
local sample_scene = {}

-- What the materials of the object file look like (0 to 255) until the
-- scene reads material configurations.
sample_scene.diffuse = {
    ground = Vector3(90, 150, 75),
    red = Vector3(215, 50, 40),
    -- A far crate's low-detail block.
    crate_far = Vector3(140, 180, 240),
    checker = Vector3(230, 230, 230),
    -- The world's flag: its post and its cloth.
    post = Vector3(120, 90, 60),
    cloth = Vector3(150, 60, 200),
    -- The car's box; its wheels are checkered.
    car = Vector3(240, 200, 40),
}

-- The camera looks at the origin from behind and above.
sample_scene.eye = Vector3(0, -10.4, 7.8)
sample_scene.looked_at = Vector3(0, 0, 0)

sample_scene.clear_color = Vector3(0.2, 0.3, 0.45)
sample_scene.light_direction = Vector3(0, 0.6, -0.8)
-- The light of the sky, which reaches the faces the sun does not.
sample_scene.ambient = Vector3(0.2, 0.2, 0.25)

function sample_scene.load()
    Sample:load("data/scenes/sample.xml")
    for _, name in ipairs({"ground", "cube", "sphere"}) do
        for _, material in ipairs(Sample:get_object(name):materials()) do
            material:set_diffuse_color(sample_scene.diffuse[material:name()], 255)
        end
    end
    -- The sphere's squares come from the project database; the scene keeps
    -- the texture for as long as the game runs.
    sample_scene.checker = TextureCache:retrieve("checker", "NORMAL")
    local sphere = Sample:get_object("sphere")
    local checker = sphere:materials()[1]
    checker:set_texture("diffuse_texture", sample_scene.checker)
    -- Setting the material again has the sphere pick its textured template.
    sphere:set_material(checker:name(), checker)

    sample_scene.sun, sample_scene.sky = sample_scene.light(Sample)

    local viewport = Application:create_scene_viewport(0, 0, 1, 1)
    -- The whole scene lies within ten units of the camera.
    sample_scene.camera = sample_scene.make_view(Sample, viewport, sample_scene.eye, sample_scene.looked_at, 0.5)
    sample_scene.viewport = viewport

    Application:set_clear_color("scene", sample_scene.clear_color)
end

-- The sun and the sky of a scene (the sample's, or the world): the sun casts
-- the shadows; the sky's colour is the ambient term the shaders add to every
-- face, whichever way it faces.
function sample_scene.light(scene)
    local sun = scene:create_light("directional|shadow_caster")
    -- A light shines along its third axis: down and away from the camera.
    sun:set_rotation(Rotation:look_at(Vector3(1, 0, 0), sample_scene.light_direction))
    scene:set_global_shadow_caster(sun)
    local sky = scene:create_light("omni")
    sky:set_color(sample_scene.ambient)
    return sun, sky
end

-- A camera of the scene at the eye, looking behind and above at the point
-- (cameras look along their second axis), projected at the screen's shape so
-- that spheres stay round; the viewport's director stands it where the
-- camera was put and looks at the point, every frame.
function sample_scene.make_view(scene, viewport, eye, looked_at, near_range)
    local camera = scene:create_camera()
    camera:set_position(eye)
    camera:new_set_rotation(Rotation:look_at(Vector3(0, 0.8, -0.6), Vector3(0, 0.6, 0.8)))
    camera:set_near_range(near_range)
    local resolution = Application:screen_resolution()
    camera:set_aspect_ratio(resolution.x / resolution.y)
    local director = viewport:director()
    local view = director:make_camera(camera, "fixed")
    view:set_camera(eye)
    view:set_target(looked_at)
    director:set_camera(view)
    return camera
end

function sample_scene.render()
    Application:render("Sample", sample_scene.viewport)
    Application:stats("title", "korvelx sample")
end

return sample_scene
