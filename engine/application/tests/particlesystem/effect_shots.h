#pragma once
// The effects' GL tests keep their screenshots for a person to look at when
// KVL_EFFECT_SHOT_DIR is set: NAME_threaded.tga or NAME_unthreaded.tga.
#include <cstdlib>
#include <fstream>
#include <string>

namespace effects_tng::effect_test {

inline void keep_effect_shot(const std::string& bytes, const std::string& name, bool threaded) {
    if (const char* keep = std::getenv("KVL_EFFECT_SHOT_DIR"))
        std::ofstream(std::string(keep) + "/" + name + "_" + (threaded ? "threaded" : "unthreaded") + ".tga",
                      std::ios::binary)
            << bytes;
}

} // namespace effects_tng::effect_test
