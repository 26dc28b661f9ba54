-- The sample's car, at the front right of the ground, clear of the
-- crates: a 100 kg box on four wheels of 20 cm (data/objects/car.xml)
-- that drives a short course on its own: it settles, gives gas straight
-- ahead (+y), then steers right, then brakes to a stop.
local sample_world = require("sample_world")
local sample_car = {}

-- The chassis's middle, where its wheels reach the ground.
sample_car.start = Vector3(330, -520, 85)
-- Seconds of game time each part of the course starts at.
sample_car.gas_at, sample_car.steer_at, sample_car.brake_at = 0.5, 1.5, 2.5
sample_car.gas = 0.006
-- The rear axle's turns per minute are the engine's over this.
sample_car.gear_ratio = 9
sample_car.wheel_radius = 20

function sample_car.load()
    local unit = World:spawn_unit("car", sample_car.start, Rotation())
    table.insert(sample_world.unlogged, unit)
    sample_world.colour_unit(unit)
    sample_car.unit = unit
    sample_car.vehicle = unit:vehicle()
    sample_car.vehicle:gear_ratio(sample_car.gear_ratio)
    sample_car.began = nil
end

-- Once a frame: the course by the game's clock from the first frame.
function sample_car.update(time)
    local unit, v = sample_car.unit, sample_car.vehicle
    if unit == nil or not unit:alive() or v == nil then return end
    sample_car.began = sample_car.began or time
    local t = time - sample_car.began
    if t >= sample_car.brake_at then
        v:gas(0)
        v:turn(0)
        -- Gently, so that the wheels roll to the stop; once it stands, hard.
        v:brake(v:kmph() < 0.5 and 1 or 0.01)
    elseif t >= sample_car.steer_at then
        v:turn(-0.5)
    elseif t >= sample_car.gas_at then
        v:gas(sample_car.gas)
    end
end

return sample_car
