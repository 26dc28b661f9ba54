-- The sample game: it draws its scene and counts the seconds it runs.
local sample_scene = require("sample_scene")
local last_second, rendered = -1, false

function init()
    print("[sample] init"); sample_scene.load()
end

function update(time, delta)
    local second = math.floor(time)
    if second ~= last_second then
        last_second = second
        print("[sample] update", second)
    end
end

function render()
    sample_scene.render()
    if not rendered then
        rendered = true
        print("[sample] first frame rendered")
    end
end

function destroy()
    print("[sample] destroy")
end
