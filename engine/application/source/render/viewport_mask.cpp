#include "render/viewport_mask.h"

uint32_t viewport_mask_from_string(std::string_view text) {
    uint32_t mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start) == "default") mask |= 1u;
        start = end + 1;
    }
    return mask;
}
