#include "openal/source.h"

#include "openal/efx.h"

namespace openal {

Source::Source() {
    alGetError();
    alGenSources(1, &_source);
    _valid = alGetError() == AL_NO_ERROR;
}

Source::~Source() {
    if (_direct_filter != 0 && efx::alDeleteFilters) efx::alDeleteFilters(1, &_direct_filter);
    if (_send_filter != 0 && efx::alDeleteFilters) efx::alDeleteFilters(1, &_send_filter);
    if (_valid) alDeleteSources(1, &_source);
}

} // namespace openal
