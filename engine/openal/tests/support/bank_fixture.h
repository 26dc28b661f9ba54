#pragma once
// Sound banks under test: a game whose database holds the wave banks, waves
// and sound banks a test adds, on a loopback device.
#include "stream_fixture.h"

#include "openal/banks/sound_bank.h"
#include "openal/banks/sound_bank_list.h"

#include "korvelx/utility/maths/shared_random.h"

namespace openal_test {

class BankFixture : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        saved_random_state = kvl::random_state();
    }
    void TearDown() override {
        StreamFixture::TearDown();
        kvl::set_random_state(saved_random_state);
    }

    void add_soundbank(const std::string& name, const std::string& xml) {
        const std::string path = "db/soundbanks/" + name + ".xml";
        write(path, xml);
        add_entry("soundbank", name, "xml", path);
    }
    // A 16-bit mono wave at 8 kHz lasting the given seconds.
    void add_seconds_wave(const std::string& name, double seconds) {
        add_wave(name, "wav", pcm_wav(1, 8000, tone(1, 8000, size_t(seconds * 8000))));
    }
    openal::SoundDefinition* sound(const char* bank, const char* name) {
        openal::SoundBank* found = device->sound_banks().find(kvl::idstring(bank));
        return found ? found->find_sound(kvl::idstring(name)) : nullptr;
    }

    uint32_t saved_random_state = 0;
};

} // namespace openal_test
