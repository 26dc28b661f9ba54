#include "particlesystem/channels.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace effects_tng {

namespace {

const char* const particle_channel_names[] = {
    "POSITION",         "ROTATION",         "WORLD_ROTATION",   "VELOCITY",         "AGE",
    "SIZE",             "OPACITY",          "COLOR",            "ANGLE",            "ANGLE_VELOCITY",
    "UV_OFFSET",        "LOCAL_POSITION",   "MULTIPLIER",       "FAR_RANGE",        "POSITION0",
    "POSITION1",        "POSITION2",        "POSITION3",        "POSITION4",        "POSITION5",
    "POSITION6",        "POSITION7",        "POSITION8",        "POSITION9",        "POSITION10",
    "POSITION11",       "POSITION12",       "POSITION13",       "POSITION14",       "POSITION15",
    "POSITION16",       "POSITION17",       "POSITION18",       "POSITION19",       "POSITION20",
    nullptr,            "WORLD_ROTATION0",  "WORLD_ROTATION1",  "WORLD_ROTATION2",  "WORLD_ROTATION3",
    "WORLD_ROTATION4",  "WORLD_ROTATION5",  "WORLD_ROTATION6",  "WORLD_ROTATION7",  "WORLD_ROTATION8",
    "WORLD_ROTATION9",  "WORLD_ROTATION10", "WORLD_ROTATION11", "WORLD_ROTATION12", "WORLD_ROTATION13",
    "WORLD_ROTATION14", "WORLD_ROTATION15", "WORLD_ROTATION16", "WORLD_ROTATION17", "WORLD_ROTATION18",
    "WORLD_ROTATION19", "WORLD_ROTATION20", "WIDTH",
};
static_assert(sizeof(particle_channel_names) / sizeof(particle_channel_names[0]) == WIDTH + 1);

const char* const particle_access_names[] = {"READ", "WRITE", "READ_WRITE", "READ_WRITE_SOME", "WRITE_READ", "WRITE_SOME"};

} // namespace

const char* channel_name(Channel channel) {
    KVL_CHECK_MSG(channel != TRAIL_RUN_MARKER, "Programmer error");
    KVL_CHECK_MSG(channel >= POSITION && channel <= WIDTH, "Unhandled particle component enum");
    return particle_channel_names[channel];
}

ChannelLayout channel_layout(Channel channel) {
    KVL_CHECK_MSG(channel != TRAIL_RUN_MARKER, "Programmer error");
    KVL_CHECK_MSG(channel >= POSITION && channel <= WIDTH, "No size/alignment set for channel type");
    switch (channel) {
    case AGE:
    case OPACITY:
    case ANGLE:
    case ANGLE_VELOCITY:
    case MULTIPLIER:
    case FAR_RANGE:
    case WIDTH:
        return {4, 4};
    case SIZE:
    case UV_OFFSET:
        return {8, 8};
    // Three floats kept on a 16-byte boundary, so they load as one vector.
    case COLOR:
        return {12, 16};
    default:
        return {16, 16};
    }
}

const char* access_name(Accessor::Access access) {
    KVL_CHECK_MSG(access >= Accessor::READ && access <= Accessor::WRITE_SOME, "Unhandled Accessor enum");
    return particle_access_names[access];
}

bool Accessor::consistent(const Pattern& pattern) {
    std::vector<Channel> written;
    const auto is_written = [&](Channel c) { return std::find(written.begin(), written.end(), c) != written.end(); };
    for (const Pair& pair : pattern) {
        switch (pair.access) {
        case READ:
        case READ_WRITE:
        case READ_WRITE_SOME:
            if (!is_written(pair.component))
                return false;
            break;
        case WRITE:
        case WRITE_READ:
            if (!is_written(pair.component))
                written.push_back(pair.component);
            break;
        case WRITE_SOME:
            break;
        }
    }
    return true;
}

void resolve_channels(const Accessor::Pattern& pattern, std::vector<Channel>& channels, ChannelIndexMap& map,
                      std::vector<uint32_t>& indices) {
    for (const Accessor::Pair& pair : pattern) {
        auto found = map.find(pair.component);
        if (found == map.end()) {
            found = map.emplace(pair.component, static_cast<uint32_t>(channels.size())).first;
            channels.push_back(pair.component);
        }
        indices.push_back(found->second);
    }
}

} // namespace effects_tng
