-- The world's colour grade: C switches the world between its own layer
-- set-up and "world_graded", whose last layer runs the post processor of
-- data/post/grade.xml over the frame (red up, blue down). The sample starts
-- without it.
local sample_grade = {}

sample_grade.key = "c"
sample_grade.plain, sample_grade.graded = "world", "world_graded"
sample_grade.on = false

function sample_grade.toggle()
    sample_grade.on = not sample_grade.on
    Application:set_scene_layer_setup("World", sample_grade.on and sample_grade.graded or sample_grade.plain)
    print("[grade] " .. (sample_grade.on and "on" or "off"))
end

function sample_grade.load()
    -- The graded set-up starts from the world's sky as the world's does.
    Application:set_clear_color(sample_grade.graded, require("sample_scene").clear_color)
    local keyboard = Input:keyboard()
    if keyboard ~= nil then keyboard:add_trigger(sample_grade.key, sample_grade.toggle) end
end

return sample_grade
