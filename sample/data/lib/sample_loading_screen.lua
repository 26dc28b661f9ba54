-- The sample's loading screen, run by the loading environment on its own
-- thread and Lua state while the main program loads: on the loading scene's
-- clear colour an orange block slides along a row near the bottom of the
-- screen, since the sample's data has no linear files whose progress
-- level_load_progress could tell. `arg.bar` places it (sample_loading.lua);
-- it is drawn unlit, as the hud's card is.
local block, passes = nil, 0

function init()
    local bar = arg.bar
    local workspace = Scene:gui():create_screen_workspace()
    local panel = workspace:panel()
    block = panel:rect({w = panel:width() * bar.width, h = panel:height() * bar.height,
        y = panel:height() * bar.y, color = Color(bar.red, bar.green, bar.blue),
        render_template = "LineObject"})
    print("[loading screen] shown")
end

function update(total, delta)
    passes = passes + 1
    local bar, panel = arg.bar, block:parent()
    local along = (total % bar.period) / bar.period
    block:set_x((panel:width() - block:width()) * along)
    if passes == 1 then print("[loading screen] first pass") end
end
