-- The sample game: crates and a ball fall, are pushed, saved and loaded back; then the camera follows the walker.
local sample_world, sample_sound, sample_walker, sample_network = require("sample_world"), require("sample_sound"), require("sample_walker"), require("sample_network")
local last_second, rendered, frame = -1, false, 0

function init()
    print("[sample] init"); sample_world.load(); sample_walker.load(); require("sample_grade").load()
end

function update(time, delta)
    local second = math.floor(time)
    if second ~= last_second then
        last_second = second
        print("[sample] update", second)
    end
    frame = frame + 1
    sample_network.update(frame)
    sample_walker.update(delta)
    require("sample_recording").update()
    if frame == 119 or frame == 240 then
        sample_world.log_bodies(frame)
    elseif frame == 120 then
        sample_world.push_centre()
    elseif frame == 300 then
        sample_world.log_units(frame)
        require("sample_ranking").post(require("sample_crates").count)
        sample_world.save_and_reload()
    elseif frame == 302 then
        sample_world.find_units()
        sample_world.log_units(frame)
        -- A joined game still waiting for the host has no walker yet.
        if sample_walker.unit then
            require("sample_camera").follow(sample_walker.unit, sample_walker.body())
        end
    end
    sample_sound.update(frame, delta)
    require("sample_crates").update()
    require("sample_effects").update(delta)
    require("sample_flag").update(time)
    require("sample_car").update(time)
    require("sample_pawn").update(time, delta); require("sample_ball").update(delta)
    require("sample_hud").update()
end

function render()
    sample_world.render()
    if not rendered then
        rendered = true
        print("[sample] first frame rendered")
    end
end

function destroy()
    print("[sample] destroy")
    require("sample_recording").finish()
end

-- One fixed step a frame: the crates fall, are pushed and counted alike in every run.
require("sample_recording").fixed_step()
-- "-record FILE" or "-replay FILE" on the command line, F9 and F10 in play.
require("sample_recording").start()
-- The walker's steps are heard where it stands.
table.insert(sample_walker.footstep_listeners, sample_sound.play_footstep)
-- The level loads behind the loading screen, started here, within the program's start.
require("sample_loading").start()
-- The ground's lightmap, computed once the level stands.
local init_before_lightmaps = init
function init() init_before_lightmaps(); require("sample_lightmaps").compute(sample_world.units) end
-- The floating crate's generated face, drawn before the world each frame.
local render_before_crate_pattern = render
function render() require("sample_crate_pattern").render(); render_before_crate_pattern() end
