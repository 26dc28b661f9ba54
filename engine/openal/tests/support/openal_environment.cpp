// Before OpenAL is first asked anything: the sample's settings, which mix to
// nothing, unless a run (or a test's child process) chose its own.
#include <cstdlib>

namespace {
const bool openal_settings_chosen = [] {
    setenv("ALSOFT_CONF", KVL_SAMPLE_DIR "/alsoft.conf", 0);
    return true;
}();
} // namespace
