#include "openal/instances/wave_instance.h"

#include "openal/banks/sound_definition.h"
#include "openal/banks/wave.h"
#include "openal/device/device.h"
#include "openal/objects/sound_object.h"
#include "openal/source/source.h"
#include "openal/world/world.h"

#include "korvelx/utility/text/text_table.h"

namespace openal {

WaveInstance::WaveInstance(const InstanceContext& context, Wave* wave) : ScriptReference(context), _wave(wave) {
    source().looping = _context.definition->is_looping();
    alSourcei(source().name(), AL_LOOPING, source().looping ? AL_TRUE : AL_FALSE);
    _wave->ensure_loaded();
}

void WaveInstance::pause() { pause_voice(); }

void WaveInstance::unpause() { unpause_voice(_playing); }

bool WaveInstance::is_ready() { return _wave->ensure_loaded(); }

void WaveInstance::loop(bool looping) {
    source().looping = looping;
    alSourcei(source().name(), AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

bool WaveInstance::update() {
    driver().update();
    if (!_playing) {
        PlayOptions& options = _context.options;
        if (!_wave->ensure_loaded()) {
            if (options.offset != 0.0f && options.running_offset) options.offset += _context.world->delta();
            return false;
        }
        const SoundDefinition& owner = *_context.owner;
        if (_wave->buffer() == 0) return true;
        if (_wave->is_stereo() && !acquire_partner()) return true;
        if (owner.source.disable_direct_path && !_context.world->device().efx_active()) return true;
        if (_paused) return false;
        _playing = true;
        alSourcei(source().name(), AL_BUFFER, static_cast<ALint>(_wave->buffer()));
        if (options.offset != 0.0f) source().set_offset(options.offset);
        else if (owner.random_offset) source().set_random_offset();
        run_start_hook();
        driver().update();
        if (!_context.sound->forced_effect().empty()) driver().delete_probe();
        source().play();
        return false;
    }
    if (_paused) return false;
    return source().state() == AL_STOPPED;
}

void WaveInstance::describe(kvl::TextTable& table) {
    table.write_cell(_wave->name().c_str());
    table.write_cell("wave");
    table.write_cell(_wave->stream() ? "stream" : "");
    table.write_cell(double(driver().attenuation()));
    table.write_cell(double(driver().total_gain()));
    table.write_cell("");
}

} // namespace openal
