#pragma once
// Particle channels: the closed set of per-particle values (position, age,
// size, ...) with their names and layouts, the access kinds that operators
// declare per channel, the rule that an atom's declarations must obey, and the
// resolution of declarations into channel indices (columns of the particle
// store).
#include <cstdint>
#include <map>
#include <vector>

namespace effects_tng {

enum Channel : int32_t {
    POSITION = 0,
    ROTATION = 1,
    WORLD_ROTATION = 2,
    VELOCITY = 3,
    AGE = 4,
    SIZE = 5,
    OPACITY = 6,
    COLOR = 7,
    ANGLE = 8,
    ANGLE_VELOCITY = 9,
    UV_OFFSET = 10,
    LOCAL_POSITION = 11,
    MULTIPLIER = 12,
    FAR_RANGE = 13,
    // Trail point k of the two trail runs is POSITION0 + k and WORLD_ROTATION0 + k.
    POSITION0 = 14, POSITION1, POSITION2, POSITION3, POSITION4, POSITION5, POSITION6, POSITION7,
    POSITION8, POSITION9, POSITION10, POSITION11, POSITION12, POSITION13, POSITION14, POSITION15,
    POSITION16, POSITION17, POSITION18, POSITION19, POSITION20,
    // Stands between the two runs; never a channel.
    TRAIL_RUN_MARKER = 35,
    WORLD_ROTATION0 = 36, WORLD_ROTATION1, WORLD_ROTATION2, WORLD_ROTATION3, WORLD_ROTATION4,
    WORLD_ROTATION5, WORLD_ROTATION6, WORLD_ROTATION7, WORLD_ROTATION8, WORLD_ROTATION9,
    WORLD_ROTATION10, WORLD_ROTATION11, WORLD_ROTATION12, WORLD_ROTATION13, WORLD_ROTATION14,
    WORLD_ROTATION15, WORLD_ROTATION16, WORLD_ROTATION17, WORLD_ROTATION18, WORLD_ROTATION19,
    WORLD_ROTATION20,
    WIDTH = 57,
};
static_assert(POSITION20 == 34 && WORLD_ROTATION20 == 56);

// The number of trail points per run.
constexpr int32_t TRAIL_POINTS = 21;

struct ChannelLayout {
    uint32_t size;
    uint32_t alignment;
};

// "POSITION", "WORLD_ROTATION7", ...; 35 fails with "Programmer error", other
// unknown codes with "Unhandled particle component enum".
const char* channel_name(Channel channel);
// Size and alignment in bytes; 35 fails with "Programmer error", other unknown
// codes with "No size/alignment set for channel type".
ChannelLayout channel_layout(Channel channel);

// The access-declaring part of every operator, and the rule over declarations.
class Accessor {
public:
    enum Access : int32_t {
        READ = 0,            // needs the channel written earlier
        WRITE = 1,           // writes every particle: marks it written
        READ_WRITE = 2,      // needs it written; stays written
        READ_WRITE_SOME = 3, // needs it written; writes some particles
        WRITE_READ = 4,      // writes first, then reads: marks it written
        WRITE_SOME = 5,      // writes some particles: neither needs nor marks it
    };
    // One declared access: two 32-bit integers.
    struct Pair {
        Access access;
        Channel component;
    };
    using Pattern = std::vector<Pair>;

    // True when every pair that needs its channel written finds it written by
    // an earlier WRITE or WRITE_READ. WRITE_SOME never counts as writing.
    static bool consistent(const Pattern& pattern);

    // Appends the operator's pairs in the order in which its processing takes
    // channel indices.
    virtual void declare_access(Pattern& pattern) const = 0;

protected:
    ~Accessor() = default;
};
static_assert(sizeof(Accessor::Pair) == 8);

// The operators' names for the same records.
using AccessMode = Accessor::Access;
using AccessPattern = Accessor::Pattern;
using ParticleComponent = Channel;

// "READ" to "WRITE_SOME"; codes outside 0 to 5 fail with "Unhandled Accessor enum".
const char* access_name(Accessor::Access access);

// The channel index of each channel an atom uses: its column in the store.
using ChannelIndexMap = std::map<Channel, uint32_t>;

// Appends one channel index per pair of the pattern to indices; a channel not
// yet in the map gets the next index and is appended to channels. The loader
// runs it over the initializer, simulator and visualizer patterns in turn,
// with one channel list and one map per atom.
void resolve_channels(const Accessor::Pattern& pattern, std::vector<Channel>& channels, ChannelIndexMap& map,
                      std::vector<uint32_t>& indices);

} // namespace effects_tng
