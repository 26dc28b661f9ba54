-- The sample's sounds, from its own sound bank: a crate sounds when it hits
-- something, the walker's steps are heard, a hum loops at one place of the
-- level and fades with distance, and the one listener is whatever camera
-- sample_world shows, read again every frame (a following camera may
-- replace it).
local sample_world = require("sample_world")
local sample_sound = {}

-- Where the hum sits: over a corner of the ground, out of hearing from the
-- sample's own camera (its fall-off ends at 12 m).
sample_sound.ambient_place = Vector3(-500, 500, 100)
-- A crate's velocity, less what gravity gave it over the frame, must change
-- by this much (cm/s) for the frame to count as a hit; resting crates and
-- falling ones stay below it.
sample_sound.impact_speed = 100
-- Frames in which a crate's repeated hits make no second sound.
sample_sound.quiet_frames = 8
-- The world's downward pull, cm/s^2.
sample_sound.gravity = Vector3(0, 0, -981)

-- Each Ogg wave is one stream, which plays for one instance at a time. The
-- impact's two hits take turns, so the playing impacts are at most two:
-- the older of two has the wave the next one takes, and stops for it.
local impacts = {}
local step_sound, step_playing = nil, nil

local crates = {}
local listened, listener_id, ambient = nil, nil, nil
-- The unit sample_world pushed last and the frame it did: the push shows
-- in its velocity in that frame or the next.
local pushed, pushed_frame = nil, -1000

function sample_sound.load()
    ambient = Sound:make("ambient")
    ambient:set_position(sample_sound.ambient_place)
    ambient:play()
    step_sound = Sound:make("footstep")
    sample_sound.loaded = true
end

-- The listener is the camera sample_world holds now.
function sample_sound.follow_camera()
    local camera = sample_world.camera
    if camera == nil or camera == listened then return end
    if listener_id == nil then
        listener_id = Sound:add_listener(camera)
    else
        Sound:set_listener(listener_id, camera)
    end
    listened = camera
end

local function still_playing(instance)
    return instance ~= nil and instance:is_playing()
end

-- Told of each impact this game hears of its own (the host sends it on).
sample_sound.impact_listeners = {}
-- A joined game hears the host's impacts, not its own: the crates it sees
-- move as the host's bodies say.
sample_sound.own_impacts = true

local function play_impact_at(crate, unit, p, frame)
    local kept = {}
    for _, instance in ipairs(impacts) do
        if still_playing(instance) then kept[#kept + 1] = instance end
    end
    if #kept == 2 then
        kept[1]:stop()
        table.remove(kept, 1)
    end
    crate.sound = crate.sound or Sound:make("crate_impact")
    crate.sound:set_position(p)
    kept[#kept + 1] = crate.sound:play()
    impacts = kept
    crate.last_hit = frame
    print(string.format("[sound] frame %d impact %s %.1f %.1f %.1f", frame, sample_world.name_of(unit),
        p.x, p.y, p.z))
end

local function play_impact(crate, body, frame)
    local p = body:position()
    play_impact_at(crate, body:unit(), p, frame)
    for _, listener in ipairs(sample_sound.impact_listeners) do listener(body:unit(), p) end
end

-- An impact another game heard, at the place it heard it.
local heard = {}
function sample_sound.play_heard_impact(unit, p, frame)
    local crate = heard[unit:key()] or {last_hit = -1000}
    heard[unit:key()] = crate
    play_impact_at(crate, unit, p, frame)
end

-- A crate hit something when its velocity changed by more than gravity
-- explains; a crate that a script has just pushed did not.
function sample_sound.find_impacts(frame, delta)
    if not sample_sound.own_impacts then return end
    if sample_world.pushed ~= nil then
        pushed, pushed_frame = sample_world.pushed, frame
        sample_world.pushed = nil
    end
    local seen = {}
    for _, body in ipairs(World:find_bodies("sphere", Vector3(0, 0, 0), 100000)) do
        local unit = body:unit()
        if unit ~= nil and unit:type() == "crate" then
            local key = body:key()
            local crate = crates[key] or {last_hit = -1000}
            crates[key] = crate
            seen[key] = true
            local velocity = body:velocity()
            if crate.velocity ~= nil and not (unit == pushed and frame - pushed_frame <= 1) then
                local change = velocity - crate.velocity - sample_sound.gravity * delta
                if change:length() > sample_sound.impact_speed
                    and frame - crate.last_hit > sample_sound.quiet_frames then
                    play_impact(crate, body, frame)
                end
            end
            crate.velocity = velocity
        end
    end
    -- Bodies gone with a load take their sounds with them.
    for key in pairs(crates) do
        if not seen[key] then crates[key] = nil end
    end
end

-- Every frame, from the main program's update.
function sample_sound.update(frame, delta)
    if not sample_sound.loaded then sample_sound.load() end
    sample_sound.follow_camera()
    sample_sound.find_impacts(frame, delta)
end

-- One step of the unit, heard where it stands (the walker's footstep
-- listeners call it).
function sample_sound.play_footstep(unit)
    if step_sound == nil then return end
    if still_playing(step_playing) then step_playing:stop() end
    step_sound:set_position(sample_world.unit_position(unit))
    step_playing = step_sound:play()
end

return sample_sound
