-- The sample's lightmap: the light of the sky that reaches the ground,
-- computed by the radiosity generator when the game starts. A plane high
-- over the world gives off the sky's light; the level's crates and ball,
-- where the level places them, hold it off the ground under them. The
-- ground's material then draws with the lightmap (data/shaders: the
-- template "Lightmapped"), which scales the sky's share of its light.
local sample_lightmaps = {}

-- The ground's lightmap in its second uv set, texels a side; the crates and
-- the ball are receivers too (their views need not be good: they only stand
-- in the ground's views), with small lightmaps in their first set.
sample_lightmaps.ground_size = 16
sample_lightmaps.blocker_size = 4
sample_lightmaps.reflectance = 0.8
-- The sky plane, how high over the ground and how bright.
sample_lightmaps.sky_height = 1000
sample_lightmaps.sky_emission = 1
-- Each patch's hemicube, texels a side.
sample_lightmaps.view_resolution = 16
sample_lightmaps.effects = "data/settings/radiosity_effects.xml"

local function model_of(unit)
    return unit:get_objects_by_type("model")[1]
end

-- Registers the ground and what stands over it, gathers one bounce of the
-- sky's light and gives the ground its lightmap. Answers whether it did.
function sample_lightmaps.compute(units)
    local ground, blockers = nil, {}
    for _, unit in ipairs(units) do
        local model = model_of(unit)
        if unit:type() == "ground" then
            ground = model
        elseif model ~= nil then
            blockers[#blockers + 1] = model
        end
    end
    if ground == nil then return false end
    -- Faces down over the world, drawn only in the generator's views.
    local sky = World:spawn_unit("sky", Vector3(0, 0, sample_lightmaps.sky_height),
        Rotation:look_at(Vector3(0, -1, 0), Vector3(0, 0, -1)))
    model_of(sky):set_visibility(false)

    LightmapManager:add_model(1, ground, 1, sample_lightmaps.ground_size, sample_lightmaps.ground_size,
        sample_lightmaps.reflectance, 0, false)
    for i, model in ipairs(blockers) do
        LightmapManager:add_model(i + 1, model, 0, sample_lightmaps.blocker_size, sample_lightmaps.blocker_size,
            sample_lightmaps.reflectance, 0, false)
    end
    local allocated = LightmapManager:allocate_lightmaps(true)
    if allocated then
        -- After the allocation, which starts the generator afresh.
        LightmapManager:add_underlay_model(model_of(sky), sample_lightmaps.sky_emission)
        RadiosityGenerator:set_renderer("hemicube")
        RadiosityGenerator:set_render_resolution(sample_lightmaps.view_resolution)
        RadiosityGenerator:load_texture_generator(sample_lightmaps.effects)
        RadiosityGenerator:set_effect("accumulator", "accumulator")
        RadiosityGenerator:set_effect("lightmap_developer", "copy")
        RadiosityGenerator:render_patch(0, RadiosityGenerator:num_patches(), 0)
        RadiosityGenerator:develop_lightmaps("")
        for _, material in ipairs(ground:materials()) do
            material:set_render_template("Lightmapped")
            ground:set_material(material:name(), material)
        end
        sample_lightmaps.lit_ground = ground
    end
    -- The generator keeps the lightmaps; the sky is not needed again.
    World:delete_unit(sky)
    print(string.format("[lightmaps] %s, %d patches", allocated and "computed" or "not allocated",
        RadiosityGenerator:num_patches()))
    return allocated
end

-- A world loaded back has a ground of its own, which the lightmap does not
-- reach (its mesh, long on the device, is no longer there to be read again):
-- the material the grounds share draws as it did before the lightmap.
function sample_lightmaps.unlight(units)
    for _, unit in ipairs(units) do
        local model = model_of(unit)
        if unit:type() == "ground" and model ~= nil and model ~= sample_lightmaps.lit_ground then
            for _, material in ipairs(model:materials()) do
                material:set_render_template("")
                model:set_material(material:name(), material)
            end
        end
    end
end

-- The world finds its units again once a save is loaded back.
local sample_world = require("sample_world")
local find_units = sample_world.find_units
function sample_world.find_units()
    find_units()
    sample_lightmaps.unlight(sample_world.units)
end

return sample_lightmaps
