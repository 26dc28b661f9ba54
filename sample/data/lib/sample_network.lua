-- The sample shared between two games: started with "-host", the game is the
-- server of a session on the network settings of data/settings/network.xml;
-- started with "-join ID" (the host's user id), it joins that host. The host's
-- crates and ball have network ids from the start, a joining game gets the
-- host's world as a saved game and then follows its bodies. Once the joined
-- game has run report_frames frames it asks the host for its poses and the
-- count of pushed crates, which both print. Each game's walker is a unit of
-- the network's: the host's reaches the joined game with the host's world,
-- the joined game spawns its own once that world is in, moves it (by its
-- recording, when it replays one) and the host follows it. Without either
-- argument nothing happens here.
local sample_world, sample_crates = require("sample_world"), require("sample_crates")
local sample_walker, sample_sound = require("sample_walker"), require("sample_sound")
local sample_network = {}

-- The session's port on both games.
sample_network.port = 30
-- Seconds without traffic before the host gives a client up: longer than
-- a joining game's slowest frame, the one that loads the host's world.
sample_network.timeout = 10
sample_network.report_frames = 300
-- The walker's unit type in a shared game: one the network replicates.
sample_network.walker_type = "shared_walker"
-- Clients the host has seen leave.
sample_network.left = 0

local receiver = {}
local role, server
local frame, welcomed_at, reported = 0, nil, false
-- On the host, the walkers of joined games.
local joined_walkers = {}

-- "host", or "join" and the host's id, or nothing.
function sample_network.arguments()
    local argv = Application:argv()
    for i, argument in ipairs(argv) do
        if argument == "-host" then return "host" end
        if argument == "-join" then return "join", argv[i + 1] end
    end
end

function sample_network.role() return role end

-- Host side.
function receiver:join(sender)
    Network:add_client(sender)
    Network:set_timeout(sender, sample_network.timeout)
    Network:drop_in(sender)
    sender:welcome()
    print("[network] client joined")
end

function receiver:walker(unit, sender)
    if unit == nil then
        print("[network] a joined game's walker missing here")
        return
    end
    -- Like the host's own walker, it stays out of the world's unit list.
    table.insert(sample_world.unlogged, unit)
    joined_walkers[#joined_walkers + 1] = unit
    print("[network] a joined game's walker arrived")
end

-- Where a unit is: a walker where its root is, at its feet, as the
-- network places it; the others as the world logs them.
local function place_of(unit)
    if unit:type() == sample_network.walker_type then return unit:get_objects("root")[1]:position() end
    return sample_world.unit_position(unit)
end

local function send_pose(sender, unit, type)
    if unit ~= nil and unit:alive() then sender:pose(unit, type, place_of(unit)) end
end

function receiver:report(sender)
    for _, unit in ipairs(sample_world.units) do
        if unit:alive() and unit:type() ~= "ground" then send_pose(sender, unit, unit:type()) end
    end
    send_pose(sender, sample_walker.unit, "walker")
    for _, unit in ipairs(joined_walkers) do send_pose(sender, unit, "joined_walker") end
    local count = sample_crates.count
    print("[network] crates moved " .. count)
    sender:crate_count(count)
end

receiver.lost_client = function(caller)
    print("[network] client left")
    sample_network.left = sample_network.left + 1
    Network:remove_client(caller)
end

-- Joining side.
function receiver:welcome(sender)
    welcomed_at = frame
    print("[network] welcomed")
end

function receiver:pose(unit, type, position, sender)
    if unit == nil or not unit:alive() then
        print("[network] pose of a " .. type .. " missing here")
        return
    end
    local here = place_of(unit)
    print(string.format("[network] pose %s host %.3f %.3f %.3f here %.3f %.3f %.3f", type, position.x, position.y,
        position.z, here.x, here.y, here.z))
end

function receiver:crate_count(count, sender)
    print("[network] crates moved " .. count)
end

-- The host heard a crate hit something: so does the joined game, where the
-- host heard it.
function receiver:impact(unit, position, sender)
    if unit ~= nil and unit:alive() then sample_sound.play_heard_impact(unit, position, frame) end
end

-- The host is gone: the game leaves the session, once, and plays on alone
-- rather than greeting a host that does not answer.
receiver.lost_server = function(caller)
    if role ~= "join" then return end
    role = nil
    Network:set_disconnected()
    print("[network] host left; playing on alone")
end

function sample_network.start()
    local wanted, host_id = sample_network.arguments()
    if wanted == "host" then
        Network:bind(sample_network.port, receiver)
        Network:set_receiver("", receiver)
        Network:set_server()
        role = "host"
        table.insert(sample_sound.impact_listeners, function(unit, position)
            Network:clients():impact(unit, position)
        end)
        print("[network] hosting on port " .. sample_network.port)
    elseif wanted == "join" then
        server = host_id and Network:handshake(host_id .. ":" .. sample_network.port)
        if not server then
            print("[network] cannot join " .. tostring(host_id))
            return
        end
        Network:bind(sample_network.port, receiver)
        Network:set_receiver("", receiver)
        Network:set_client(server)
        role = "join"
        sample_sound.own_impacts = false
        server:join()
        print("[network] joining " .. host_id)
    end
    -- A shared world is not saved and reloaded under the session's feet, and
    -- a joined game leaves the host's crates to the host.
    sample_world.shared = role ~= nil
    sample_world.joined = role == "join"
    if role then sample_walker.unit_type = sample_network.walker_type end
    sample_walker.spawn_later = sample_world.joined
end

-- The joined game's walker, once the host's world is in: the host's walker
-- came with that world and stays out of the world's unit list as the own
-- one does. The host is told which unit is the new walker.
local function spawn_walker()
    for _, body in ipairs(sample_world.logged_bodies()) do
        local unit = body:unit()
        if unit ~= nil and unit:type() == sample_network.walker_type then
            table.insert(sample_world.unlogged, unit)
        end
    end
    sample_world.find_units()
    sample_walker.spawn()
    server:walker(sample_walker.unit)
end

function sample_network.update(this_frame)
    frame = this_frame
    -- The lobby, stat and board of a shared game.
    require("sample_online").update(frame)
    if role == "join" and welcomed_at then
        -- The host's saved game is loaded by now: its units are ours.
        if frame == welcomed_at + 2 then spawn_walker() end
        if not reported and frame >= welcomed_at + sample_network.report_frames then
            reported = true
            server:report()
        end
    end
end

sample_network.start()
return sample_network
