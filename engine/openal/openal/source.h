#pragma once
// Source: one OpenAL source (a voice). The device makes and pools them; the
// sound world hands them to playing instances, which drive them.
#include <AL/al.h>

#include <cstdint>

namespace openal {

class Source {
public:
    // Generates one source; valid() tells whether OpenAL made it.
    Source();
    // Deletes the filters made for it and the source.
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool valid() const { return _valid; }
    ALuint name() const { return _source; }

private:
    ALuint _source = 0;
    bool _valid = false;
    // The direct-path and send filters, made when EFX first filters the source.
    ALuint _direct_filter = 0;
    ALuint _send_filter = 0;
};

} // namespace openal
