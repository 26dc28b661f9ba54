-- The sample game: crates and a ball fall, are pushed, saved and loaded back.
local sample_world, sample_network = require("sample_world"), require("sample_network")
local last_second, rendered, frame = -1, false, 0

function init()
    print("[sample] init"); sample_world.load()
end

function update(time, delta)
    local second = math.floor(time)
    if second ~= last_second then
        last_second = second
        print("[sample] update", second)
    end
    frame = frame + 1
    sample_network.update(frame)
    if frame == 119 or frame == 240 then
        sample_world.log_bodies(frame)
    elseif frame == 120 then
        sample_world.push_centre()
    elseif frame == 300 then
        sample_world.log_units(frame)
        sample_world.save_and_reload()
    elseif frame == 302 then
        sample_world.find_units()
        sample_world.log_units(frame)
    end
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
end
