// The tests' GL runs on Mesa's software rasteriser, which by default splits
// each frame among a thread per processor and meets them at a barrier for
// every scene. The tests run many programs at once, each with its games, so
// those threads only wait for each other: an asan sample game test spent a
// third of its processor time in the kernel waking them. Every test program,
// and every game it starts, rasterises on the drawing thread instead, unless
// the one running the tests says otherwise.
#include <cstdlib>

namespace {
// Named: unity batches join this file with any test file's.
namespace software_renderer_threads {

struct DrawOnTheCallingThread {
    DrawOnTheCallingThread() { setenv("LP_NUM_THREADS", "0", 0); }
};
const DrawOnTheCallingThread draw_on_the_calling_thread;

} // namespace software_renderer_threads
} // namespace
