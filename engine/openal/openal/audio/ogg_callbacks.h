#pragma once
// vorbisfile's reads over an engine archive, which the caller keeps open.
#include <vorbis/vorbisfile.h>

namespace openal {

// The data source is a kvl::Archive*; closing leaves it to its owner.
ov_callbacks archive_ogg_callbacks();

} // namespace openal
