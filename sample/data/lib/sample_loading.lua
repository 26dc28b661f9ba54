-- The loading screen while the sample loads its level: started as main.lua
-- runs, within the program's start, the scene "Loading" of the scenes file,
-- tagged as a loading scene, runs the script sample_loading_screen.lua on a
-- thread of its own while init loads, and the program switch ends it once
-- init returns. A loading screen draws through
-- the render thread, so it shows only when the game's context turns the
-- threaded renderer on, as the sample's does; without it the level loads as
-- before, with no screen.
local sample_loading = {}

sample_loading.script = "data/lib/sample_loading_screen.lua"
sample_loading.scene = "Loading"
sample_loading.context = "context.xml"
-- The loading screen's own layer setup clears to this colour.
sample_loading.clear_color = Vector3(0.1, 0.08, 0.2)
-- The screen's bar, in parts of the screen (the loading screen's argument):
-- a block of its width slides along its row once every period seconds.
sample_loading.bar = {y = 0.8, height = 0.04, width = 0.2, period = 1, red = 1, green = 0.6, blue = 0.1}

-- Whether the context file asks for the render thread (its text: the
-- engine has read the compiled context already).
function sample_loading.threaded()
    local threaded = false
    for _, setting in ipairs(File:force_parse_xml(sample_loading.context):child_vector()) do
        if setting:name() == "threaded_renderer" then threaded = setting:parameter("value") == "true" end
    end
    return threaded
end

function sample_loading.start()
    if not sample_loading.threaded() then
        print("[loading] no loading screen without the render thread")
        return
    end
    Application:set_clear_color("loading", sample_loading.clear_color)
    NewLoadingEnvironment:start(sample_loading.script, sample_loading.scene, {bar = sample_loading.bar})
    print("[loading] loading screen started")
end

return sample_loading
