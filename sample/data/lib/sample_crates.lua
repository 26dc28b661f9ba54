-- Which of the world's crates were pushed: the one count the display shows,
-- the ranking board gets and the network reports. The world's crates fall
-- before they rest, so a crate's place is where it first came to rest; it
-- counts, once, when it is more than 10 cm from there.
local sample_world = require("sample_world")
local sample_crates = {}

-- Centimetres a crate moves from its resting place to count as pushed.
sample_crates.pushed_distance = 10
-- A crate rests once it moved less than this in each of that many frames.
sample_crates.still_distance = 0.05
sample_crates.still_frames = 10
-- How many crates were pushed, as of the last update.
sample_crates.count = 0

-- Each crate's record: where it was last seen, where it came to rest, and
-- whether it was pushed.
local records = {}

-- After a load the world's crates are new units at the places of the old: a
-- new unit takes over the record of the old unit last seen nearest to it.
local function record_of(unit, alive)
    local record = records[unit]
    if record ~= nil then return record end
    local place, nearest, distance = sample_world.unit_position(unit), nil, 1
    for old, kept in pairs(records) do
        local d = (kept.last - place):length()
        if not alive[old] and d < distance then nearest, distance = old, d end
    end
    if nearest ~= nil then
        record = records[nearest]
        records[nearest] = nil
    else
        record = {last = place, still = 0}
    end
    records[unit] = record
    return record
end

-- Follows each crate of the world; called once a frame.
function sample_crates.update()
    local alive = {}
    -- Between a save's deletion and the load the list holds dead units.
    for _, unit in ipairs(sample_world.units or {}) do alive[unit] = unit:alive() end
    local count = 0
    for _, unit in ipairs(sample_world.units or {}) do
        if alive[unit] and unit:type() == "crate" then
            local record, place = record_of(unit, alive), sample_world.unit_position(unit)
            if record.rest == nil then
                record.still = (place - record.last):length() < sample_crates.still_distance and record.still + 1 or 0
                if record.still >= sample_crates.still_frames then record.rest = place end
            elseif (place - record.rest):length() > sample_crates.pushed_distance then
                record.pushed = true
            end
            record.last = place
            if record.pushed then count = count + 1 end
        end
    end
    sample_crates.count = count
    return count
end

return sample_crates
