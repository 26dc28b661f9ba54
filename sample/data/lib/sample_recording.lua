-- Records a play-through of the sample into an input file and plays one
-- back, through the "InputRecorder": "-record FILE" or "-replay FILE" on the
-- command line from the first frame on, or, while playing, F9 (record, F9
-- again to stop) and F10 (play the last recording back). Files are named
-- in the game's user folder (~/.local/share/Sample), where the recorder
-- writes them whole; a replay finds one there or in the game's folder.
-- The keyboard and the first pad slot are recorded, without a unit: a
-- replay feeds the devices and the game moves as it moved.
local sample_recording = {}

-- From the first frame on, every frame advances the game by one fixed step,
-- so that a replay's frames meet the recorded ones and every run of the
-- game plays the same world (main.lua sets it); the frames are held
-- to the step's rate, so a person plays in real time.
sample_recording.step = 1 / 60
sample_recording.key_file = "sample_recording.kin"
sample_recording.record_key = "f9"
sample_recording.replay_key = "f10"
-- The key a replay leaves to the player: Escape still quits while the
-- recorded keys play.
sample_recording.live_key = "esc"
-- nil, "record" or "replay".
sample_recording.mode = nil

-- The devices a player plays with: the keyboard, then the first pad slot.
function sample_recording.controllers()
    local list = {Input:keyboard()}
    for i = 0, Input:num_real_controllers() - 1 do
        local controller = Input:controller(i)
        if controller:type() == "xbox_controller" then
            list[#list + 1] = controller
            break
        end
    end
    return list
end

-- The argument after `flag` on the command line, or nil.
function sample_recording.argument(flag)
    local arguments = Application:argv()
    for i = 2, #arguments - 1 do
        if arguments[i] == flag then return arguments[i + 1] end
    end
    return nil
end

function sample_recording.fixed_step()
    Application:set_forced_timestep(sample_recording.step)
    Application:cap_framerate(1 / sample_recording.step)
end

-- "record" or "replay" the file.
local function begin(mode, file)
    sample_recording.fixed_step()
    sample_recording.mode = mode
    sample_recording.file = file
    sample_recording.frames = 0
    local start = mode == "record" and InputRecorder.start_recording or InputRecorder.start_playback
    start(InputRecorder, file, nil, "", "", sample_recording.controllers())
end

function sample_recording.record(file) begin("record", file) end
function sample_recording.replay(file) begin("replay", file) end

-- Where the walker stands when a recording ends, and when the game ends
-- after a replay: the keys let go, it stands there since the replay's end.
local function log_walker()
    local walker = require("sample_walker")
    if walker.unit == nil or not walker.unit:alive() then return end
    local p = walker.position()
    print(string.format("[walker] at %.9g %.9g %.9g", p.x, p.y, p.z))
end

-- The log a recording leaves beside its file: every `log_every` updates of
-- a recording or a replay, counted from its start, where the walker
-- stands, so that a replay's log can be held against the recording's.
sample_recording.log_every = 30
sample_recording.frames = 0

function sample_recording.update()
    if sample_recording.mode == nil then return end
    sample_recording.frames = sample_recording.frames + 1
    if sample_recording.frames % sample_recording.log_every ~= 0 then return end
    local walker = require("sample_walker")
    if walker.unit == nil or not walker.unit:alive() then return end
    local p = walker.position()
    print(string.format("[walker] %s frame %d at %.9g %.9g %.9g", sample_recording.mode, sample_recording.frames,
        p.x, p.y, p.z))
end

-- A recording ends with its end marker and is put in place.
function sample_recording.stop()
    if sample_recording.mode == "record" then
        InputRecorder:stop_recording()
        sample_recording.mode = nil
        log_walker()
    end
end

-- The game ends: a recording is put in place, a replay's end told.
function sample_recording.finish()
    if sample_recording.mode == "replay" then log_walker() end
    sample_recording.stop()
end

-- A replayed F9 press must not start a recording over the replay; a live F10
-- reaches the script only once a replay has ended (until then the keyboard
-- plays the recorded keys, all but Escape), and plays the file again.
local function on_record_key()
    if sample_recording.mode == "record" then
        sample_recording.stop()
    elseif sample_recording.mode == nil then
        sample_recording.record(sample_recording.key_file)
    end
end

local function on_replay_key()
    if sample_recording.mode ~= "record" then
        sample_recording.replay(sample_recording.file or sample_recording.key_file)
    end
end

-- Before the first frame: the command line's recording or replay, and the keys.
function sample_recording.start()
    local record, replay = sample_recording.argument("-record"), sample_recording.argument("-replay")
    if record then
        sample_recording.record(record)
    elseif replay then
        sample_recording.replay(replay)
    end
    local keyboard = Input:keyboard()
    InputRecorder:keep_live(keyboard, sample_recording.live_key)
    keyboard:add_trigger(sample_recording.record_key, on_record_key)
    keyboard:add_trigger(sample_recording.replay_key, on_replay_key)
end

return sample_recording
