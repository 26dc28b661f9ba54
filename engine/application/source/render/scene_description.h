#pragma once
// How one scene of the scene configuration file renders: its layer setup,
// whether it belongs to the loading screen, and the buffers it clears before
// and after drawing.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <string>

namespace kvl {
class Node;
}

enum ClearFlag : uint32_t {
    clear_surface = 1,
    clear_depth = 2,
    clear_stencil = 4,
};

struct SceneDescription {
    kvl::idstring layer_setup;
    bool loading_scene = false;
    uint32_t pre_clear_flags = 0;
    uint32_t post_clear_flags = 0;
};

// Reads the description from a "scene" or "world" node; "layer_setup" is
// required (ErrorWithCStack naming the node otherwise).
void read_scene_description(SceneDescription& description, const kvl::Node& node);

// "surface|depth" -> 3. Pieces are looked up exactly, without trimming; an
// unknown piece is skipped with a warning.
uint32_t parse_clear_flags(const std::string& text);
