-- The player's controller: one virtual controller of the input manager whose
-- axis "move" is fed by the arrow keys, by W, A, S and D, and by the first
-- game pad's left stick (x to the right, y forward, each -1 to 1). Escape
-- quits the game.
local sample_input = {}

-- Keys onto one component of "move": the key's 0..1 onto 0..to.
local keys = {
    {"right", 0, 1}, {"d", 0, 1}, {"left", 0, -1}, {"a", 0, -1},
    {"up", 1, 1}, {"w", 1, 1}, {"down", 1, -1}, {"s", 1, -1},
}

-- The first pad of the list, or nil.
local function first_pad()
    for index = 0, Input:num_controllers() - 1 do
        local controller = Input:controller(index)
        if controller:type() == "xbox_controller" then return controller end
    end
    return nil
end

function sample_input.load()
    local player = Input:create_virtual_controller("player")
    local keyboard = Input:keyboard()
    if keyboard ~= nil then
        for _, key in ipairs(keys) do
            player:connect(keyboard, "button", key[1], "axis", "move", key[2], "range", 0, key[3])
        end
        keyboard:add_trigger("esc", function() sample_input.quit() end)
    end
    local pad = first_pad()
    if pad ~= nil then
        player:connect(pad, "axis", "left", 0, "axis", "move", 0)
        player:connect(pad, "axis", "left", 1, "axis", "move", 1)
    end
    sample_input.player = player
end

function sample_input.quit()
    print("[sample] quit")
    Application:quit()
end

-- The wish to move this frame: x to the right, y forward, its length at
-- most 1.
function sample_input.move()
    local move = sample_input.player:axis("move")
    local x, y = move.x, move.y
    local length = math.sqrt(x * x + y * y)
    if length > 1 then x, y = x / length, y / length end
    return x, y
end

return sample_input
