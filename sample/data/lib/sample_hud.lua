-- The sample's heads-up display: a screen workspace of the world's gui built
-- from the project database's "hud" definition, with the game's title from
-- the database's "sample" strings, the crate icon and how many crates were
-- pushed. The world's crates fall before they rest, so a crate's place is
-- where it first came to rest; it counts, once, when it is more than 10 cm
-- from there.
local sample_world = require("sample_world")
local sample_hud = {}

sample_hud.definition = "hud"
sample_hud.strings = "sample"
-- Centimetres a crate moves from its resting place to count as pushed.
sample_hud.pushed_distance = 10
-- A crate rests once it moved less than this in each of that many frames.
sample_hud.still_distance = 0.05
sample_hud.still_frames = 10

function sample_hud.load()
    Localizer:load(sample_hud.strings)
    local gui = World:gui()
    gui:preload(sample_hud.definition)
    sample_hud.workspace = gui:create_screen_workspace()
    sample_hud.root = sample_hud.workspace:panel():gui(sample_hud.definition)
    -- The definition's named objects: card, title, icon, count.
    sample_hud.parts = sample_hud.root:script()
    sample_hud.crates = {}
    sample_hud.count = 0
    print("[hud] crates pushed 0")
end

local function place_of(unit)
    return unit:get_objects("*")[1]:position()
end

-- A crate's record. After a load the world's crates are new units at the
-- places of the old: a new unit takes over the record of the old unit last
-- seen nearest to it.
local function record_of(unit, alive)
    local record = sample_hud.crates[unit]
    if record ~= nil then return record end
    local place, nearest, distance = place_of(unit), nil, 1
    for old, kept in pairs(sample_hud.crates) do
        local d = (kept.last - place):length()
        if not alive[old] and d < distance then nearest, distance = old, d end
    end
    if nearest ~= nil then
        record = sample_hud.crates[nearest]
        sample_hud.crates[nearest] = nil
    else
        record = {last = place, still = 0}
    end
    sample_hud.crates[unit] = record
    return record
end

-- Follows each crate of the world and shows the count when it changes.
function sample_hud.update()
    if sample_hud.root == nil then sample_hud.load() end
    local alive = {}
    -- Between a save's deletion and the load the list holds dead units.
    for _, unit in ipairs(sample_world.units) do alive[unit] = unit:alive() end
    local count = 0
    for _, unit in ipairs(sample_world.units) do
        if alive[unit] and unit:type() == "crate" then
            local record, place = record_of(unit, alive), place_of(unit)
            if record.rest == nil then
                record.still = (place - record.last):length() < sample_hud.still_distance and record.still + 1 or 0
                if record.still >= sample_hud.still_frames then record.rest = place end
            elseif (place - record.rest):length() > sample_hud.pushed_distance then
                record.pushed = true
            end
            record.last = place
            if record.pushed then count = count + 1 end
        end
    end
    if count ~= sample_hud.count then
        sample_hud.count = count
        sample_hud.parts.count:set_text(tostring(count))
        print(string.format("[hud] crates pushed %d", count))
    end
end

return sample_hud
