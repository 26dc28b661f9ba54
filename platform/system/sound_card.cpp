#include "platform/system/sound_card.h"

#include <cctype>
#include <fstream>

namespace platform {

namespace {

// The file's first word, without "0x", when it is a hexadecimal number.
std::string sound_card_hex_word(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word)) return {};
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.erase(0, 2);
    if (word.empty() || word.size() > 8) return {};
    for (char& c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

} // namespace

std::string sound_card_hardware_id(const std::string& device_folder) {
    const std::string vendor = sound_card_hex_word(device_folder + "/vendor");
    const std::string device = sound_card_hex_word(device_folder + "/device");
    if (vendor.empty() || device.empty()) return {};
    return vendor + ":" + device;
}

} // namespace platform
