// One input recording played back by the recorder onto the controllers the
// sample records: a keyboard of 238 keys without axes and a pad of 16
// buttons and 3 axes. The game's clock steps a sixtieth of a second for the
// first updates, then in large steps so that late frame times are reached
// too. A damaged file stops the playback with its line; what a playback
// hands the controllers must be numbers a script can take (a NaN axis would
// reach a unit's place through the script that reads it).
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "input/input_controller.h"
#include "input/input_recorder.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view recording_sources[] = {"input/input_recorder.cpp"};

// A controller of the kind the recording names, read from nothing but the
// playback.
class RecordedDevice : public InputController {
public:
    RecordedDevice(std::string type, int buttons, int axes) : _type(std::move(type)) {
        add_buttons(buttons);
        add_axes(axes);
    }
    std::string type() const override { return _type; }
    std::string name() const override { return _type; }

private:
    std::string _type;
};

bool finite(const kvl::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void check_values(const InputController& device) {
    for (int i = 0; i < device.num_buttons(); ++i) {
        const InputButton& b = device.button(i);
        if (!std::isfinite(b.value) || !std::isfinite(b.previous_value) || !std::isfinite(b.threshold))
            std::abort();
    }
    for (int i = 0; i < device.num_axes(); ++i)
        if (!finite(device.axis(i).value) || !finite(device.axis(i).previous_value))
            std::abort();
    for (const std::vector<int>* list : {&device.down_list(), &device.pressed_list(), &device.released_list()})
        for (int index : *list)
            if (!device.has_button(index))
                std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RecordedDevice* keyboard = new RecordedDevice("win32_keyboard", 238, 0);
    static RecordedDevice* pad = new RecordedDevice("xbox_controller", 16, 3);
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("fuzz.kin", std::string(reinterpret_cast<const char*>(data), size));
    keyboard->reset();
    pad->reset();

    InputRecorder& recorder = *InputRecorder::instance();
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    kvl_fuzz::expect_error_or_success({recording_sources, kvl_fuzz::archive_sources}, [&] {
        recorder.start_playback("fuzz.kin", nullptr, "", "", {keyboard, pad});
        for (int update = 0; update < 2048 && recorder.playing(); ++update) {
            timers.main().advance(update < 1024 ? 1.0f / 60.0f : 128.0f);
            recorder.advance_playback();
            for (RecordedDevice* device : {keyboard, pad}) {
                device->update();
                check_values(*device);
            }
        }
    });
    if (recorder.playing())
        recorder.stop_playback();
    return 0;
}
