-- The level's navigation graph ("level"): a lattice of points on the
-- ground, 50 cm apart, each linked to its eight neighbours where the walker
-- fits between them, so that no link passes through or beside a crate or
-- the ball. The crates fall, are pushed and are loaded back: the graph is
-- built where they stand when a path is asked for, whole in that frame (a
-- dynamic area's rebuild runs a few steps a frame within a time budget, so
-- the graph it leaves by a given frame would depend on the machine's
-- speed, and two runs would walk different paths).
local sample_navigation = {}

sample_navigation.name = "level"
sample_navigation.spacing = 50
-- The lattice covers the ground from -reach to reach in x and in y.
sample_navigation.reach = 500
-- Half the walker's width and some room: how far a link keeps from what
-- stands in the way.
sample_navigation.clearance = 35
-- The slots whose bodies the graph's casts meet: the ground (its steps) and
-- the crates and ball; not the walker, who walks the graph.
sample_navigation.slots = {1, 2}
-- A path's search may look at this many nodes: the whole lattice.
sample_navigation.search_nodes = 2000

-- Lays the lattice and links it where the graph's casts find room, round
-- the crates and the ball where they stand now.
local function build(nav)
    nav:clear_static()
    local n = sample_navigation.reach / sample_navigation.spacing
    for ix = -n, n do
        for iy = -n, n do
            nav:add_static(Vector3(ix * sample_navigation.spacing, iy * sample_navigation.spacing, 0))
        end
    end
    nav:build_static()
end

function sample_navigation.load()
    local nav = Search:nav(sample_navigation.name)
    nav:set_slot_mask(unpack(sample_navigation.slots))
    nav:set_sphere_cast_radius(sample_navigation.clearance)
    -- Diagonal neighbours are 71 cm apart, the next ones 100.
    nav:set_autolink(1.5 * sample_navigation.spacing, 0.8)
    nav:set_max_search_nodes(sample_navigation.search_nodes)
    build(nav)
    sample_navigation.graph = nav
end

-- The points from `from` to `to` over the graph, built again first, both
-- included; empty when there is no way.
function sample_navigation.path(from, to)
    build(sample_navigation.graph)
    return sample_navigation.graph:search(from, to)
end

return sample_navigation
