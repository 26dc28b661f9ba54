-- The sample's effects: where a crate first lands, on the ground or on
-- another crate, its effect spawner starts sparks and dust under it; where
-- it first lands on the ground it leaves a mark there (the ground's decal
-- material "ground" answers the effect "impact" with a decal). The
-- crate's body template sends its contacts to the table each crate gets
-- here ("on_contact"); a contact is a landing when the crate came in fast.
local sample_effects = {}

-- cm/s a crate must have moved at, over the frame before a contact, for
-- the contact to be its landing: the crates that stand on the ground from
-- the start settle slower.
sample_effects.landing_speed = 100

-- Called with (unit, other unit, point, normal) for every contact a
-- watched crate hears, before the landing is looked at.
sample_effects.contact_listeners = {}

-- Each watched crate: its last two places, its speed between them and
-- whether it landed.
local watched = {}

local function place_of(unit)
    return unit:get_objects("*")[1]:position()
end

-- Gives each crate of the list its table; a crate sparks once.
function sample_effects.watch(units)
    watched = {}
    for _, unit in ipairs(units) do
        if unit:type() == "crate" then
            local record = {unit = unit, last = place_of(unit), speed = 0}
            watched[#watched + 1] = record
            unit:set_extension({on_contact = function(crate, body, other, other_body, position, normal)
                for _, listener in ipairs(sample_effects.contact_listeners) do
                    listener(crate, other, position, normal)
                end
                if record.speed < sample_effects.landing_speed then return end
                if not record.marked and other:type() == "ground" then
                    record.marked = true
                    World:project_decal("impact", position, Vector3(0, 0, -1), Vector3(0, 1, 0))
                end
                if record.landed then return end
                record.landed = true
                local spawner = crate:get_objects_by_type("effect_spawner")[1]
                if spawner then spawner:activate() end
            end})
        end
    end
end

-- Once a frame: how fast each watched crate moves.
function sample_effects.update(delta)
    for _, record in ipairs(watched) do
        if record.unit:alive() and delta > 0 then
            local place = place_of(record.unit)
            record.speed = (place - record.last):length() / delta
            record.last = place
        end
    end
end

return sample_effects
