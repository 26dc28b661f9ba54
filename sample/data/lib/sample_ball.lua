-- The ball's blast: the ball's body template sends its contacts to the
-- ball's Lua table; the first contact the ball comes into after moving
-- faster than `blast_speed` over a frame plays the physical effect
-- "p_ball_blast" (data/effects/p_sample_ball.xml) on the ball, which
-- pushes the other bodies around it away from it.
local sample_world = require("sample_world")
local sample_ball = {}

-- cm/s the ball must hit at.
sample_ball.blast_speed = 300
sample_ball.effect = "p_ball_blast"
-- Called with (ball, other unit, point, normal, speed) for every contact
-- the ball hears, before the blast is looked at.
sample_ball.contact_listeners = {}

-- Gives the level's ball its table; it blasts once.
local function watch()
    sample_ball.blasted = false
    for _, unit in ipairs(sample_world.units or {}) do
        if unit:type() == "ball" then
            sample_ball.unit, sample_ball.last, sample_ball.speed = unit, sample_world.unit_position(unit), 0
            unit:set_extension({on_contact = function(ball, body, other, other_body, position, normal)
                -- How fast it came, over the frame before: the contact's
                -- velocities are those after the contact.
                local speed = sample_ball.speed
                for _, listener in ipairs(sample_ball.contact_listeners) do
                    listener(ball, other, position, normal, speed)
                end
                if sample_ball.blasted or speed < sample_ball.blast_speed then return end
                sample_ball.blasted = true
                print(string.format("[ball] blast at %.1f %.1f %.1f", position.x, position.y, position.z))
                -- On the ball: the blast leaves its source's unit out.
                World:play_physic_effect(sample_ball.effect, ball)
            end})
        end
    end
end

-- Once a frame: the first finds the ball; each measures how fast it moves.
function sample_ball.update(delta)
    if sample_ball.blasted == nil then watch() end
    local unit = sample_ball.unit
    if unit ~= nil and unit:alive() and delta > 0 then
        local place = sample_world.unit_position(unit)
        sample_ball.speed = (place - sample_ball.last):length() / delta
        sample_ball.last = place
    end
end

return sample_ball
