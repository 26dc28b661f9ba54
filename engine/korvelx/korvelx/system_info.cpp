#include "korvelx/system_info.h"

#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/log.h"

#include <atomic>
#include <cctype>
#include <mutex>

namespace kvl {

namespace {

constexpr int32_t system_info_unknown = -1;
constexpr int32_t system_info_assumed_video_memory_mb = 512;
std::atomic<int32_t> system_info_video_memory{system_info_unknown};
std::atomic<int32_t> system_info_gpu_category{system_info_unknown};
std::atomic<int32_t> system_info_required_dx{SystemInfo::DIRECTX_9_0C};
std::mutex system_info_sound_lock;
SystemInfo::SoundCard system_info_sound_card;
SystemInfo::SoundCardSource system_info_sound_source = nullptr;
bool system_info_sound_read = false;

} // namespace

int32_t SystemInfo::video_memory_mb() {
    const int32_t megabytes = system_info_video_memory;
    return megabytes == system_info_unknown ? system_info_assumed_video_memory_mb : megabytes;
}

int32_t SystemInfo::gpu_category() {
    const int32_t category = system_info_gpu_category;
    if (category != system_info_unknown)
        return category;
    log_inf << "[SystemInfo] Failed detecting GPU power. Defaulting to HIGHEND." << std::endl;
    return HIGHEND;
}

void SystemInfo::set_video_memory_mb(std::optional<int32_t> megabytes) {
    system_info_video_memory = megabytes.value_or(system_info_unknown);
}

void SystemInfo::set_gpu_category(std::optional<int32_t> category) {
    system_info_gpu_category = category.value_or(system_info_unknown);
}

int32_t SystemInfo::parse_directx_version(std::string_view text) {
    size_t at = 0;
    const auto number = [&text, &at](int32_t& value) {
        const size_t start = at;
        value = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 4)
            value = value * 10 + (text[at++] - '0');
        return at > start;
    };
    int32_t major = 0, minor = 0, letter = 0;
    if (!number(major) || at >= text.size() || text[at++] != '.' || !number(minor)) return -1;
    if (at < text.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at++])));
        if (c < 'a' || c > 'z') return -1;
        letter = c - 'a' + 1;
    }
    if (at != text.size() || minor > 255) return -1;
    return major * 65536 + minor * 256 + letter;
}

int32_t SystemInfo::required_directx_version() { return system_info_required_dx; }

void SystemInfo::set_required_directx_version(int32_t version) { system_info_required_dx = version; }

SystemInfo::SoundCard SystemInfo::sound_card() {
    std::lock_guard<std::mutex> hold(system_info_sound_lock);
    if (!system_info_sound_read && system_info_sound_source) {
        system_info_sound_card = system_info_sound_source();
        system_info_sound_read = true;
    }
    return system_info_sound_card;
}

void SystemInfo::set_sound_card(const SoundCard& card) {
    std::lock_guard<std::mutex> hold(system_info_sound_lock);
    system_info_sound_card = card;
    system_info_sound_read = true;
}

void SystemInfo::set_sound_card_source(SoundCardSource source) {
    std::lock_guard<std::mutex> hold(system_info_sound_lock);
    system_info_sound_source = source;
    system_info_sound_card = SoundCard{};
    system_info_sound_read = false;
}

void SystemInfo::register_script_methods(script::ClassBinding<SystemInfo>& binding) {
    binding.method<&SystemInfo::video_memory>("video_memory");
    binding.method<&SystemInfo::valid_dx_version_script>("valid_dx_version");
}

} // namespace kvl
