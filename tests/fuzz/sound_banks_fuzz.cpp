// A wave bank and a sound bank as the project database hands them over (the
// parsed entry's node): the input is the wave bank's XML, the byte 0x1e, then
// the sound bank's. Waves the database lacks and sounds naming them are
// logged; a duplicate sound is the bank's named check. Every sound read is
// then looked up by name as the sound world does.
#include "fuzz_target.h"

#include "openal/banks/sound_bank.h"
#include "openal/banks/wave_bank.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <cstdlib>

namespace {

// The readers' own sources (see fuzz_target.h).
constexpr std::string_view bank_sources[] = {"banks/"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = kvl_fuzz::split_files(data, size, 2);
    kvl::Node waves_node;
    bool parsed = false;
    kvl_fuzz::expect_error_or_success({bank_sources, kvl_fuzz::xml_sources}, [&] {
        kvl::parse_xml_into(waves_node, pieces[0]);
        parsed = true;
    });
    if (parsed) {
        openal::WaveBank waves(nullptr);
        kvl_fuzz::expect_error_or_success({bank_sources, kvl_fuzz::xml_sources},
                                          [&] { waves.parse_nodes(waves_node); });
        for (const auto& [name, wave] : waves.waves())
            if (waves.find(name) != wave.get())
                std::abort();
    }
    if (pieces.size() < 2)
        return 0;
    kvl::Node sounds_node;
    parsed = false;
    kvl_fuzz::expect_error_or_success({bank_sources, kvl_fuzz::xml_sources}, [&] {
        kvl::parse_xml_into(sounds_node, pieces[1]);
        parsed = true;
    });
    if (!parsed)
        return 0;
    openal::SoundBank sounds(nullptr, openal::SoundBankContext{});
    std::vector<kvl::idstring> names;
    kvl_fuzz::expect_error_or_success({bank_sources, kvl_fuzz::xml_sources},
                                      [&] { sounds.parse_nodes(sounds_node, &names); });
    for (kvl::idstring name : names)
        if (!sounds.find_sound(name))
            std::abort();
    return 0;
}
