-- The sample's heads-up display: a screen workspace of the world's gui built
-- from the project database's "hud" definition, with the game's title from
-- the database's "sample" strings, the crate icon and how many crates were
-- pushed (sample_crates counts them).
local sample_crates = require("sample_crates")
local sample_hud = {}

sample_hud.definition = "hud"
sample_hud.strings = "sample"

function sample_hud.load()
    Localizer:load(sample_hud.strings)
    local gui = World:gui()
    gui:preload(sample_hud.definition)
    sample_hud.workspace = gui:create_screen_workspace()
    sample_hud.root = sample_hud.workspace:panel():gui(sample_hud.definition)
    -- The definition's named objects: card, title, icon, count.
    sample_hud.parts = sample_hud.root:script()
    sample_hud.count = 0
    print("[hud] crates pushed 0")
end

-- Shows the count of pushed crates when it changes.
function sample_hud.update()
    if sample_hud.root == nil then sample_hud.load() end
    if sample_crates.count ~= sample_hud.count then
        sample_hud.count = sample_crates.count
        sample_hud.parts.count:set_text(tostring(sample_hud.count))
        print(string.format("[hud] crates pushed %d", sample_hud.count))
    end
end

return sample_hud
