#pragma once
// Which viewports an object shows in, from the text of its description.
#include <cstdint>
#include <string_view>

// Parts between "|": "default" sets bit 0; other parts name nothing yet.
uint32_t viewport_mask_from_string(std::string_view text);
