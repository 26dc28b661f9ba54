#pragma once
// Records the complete button and axis state of chosen controllers, with the
// place of one unit and a vector its script supplies, frame by frame into an
// input file, and plays such a file back onto the same kinds of controllers.
// One per process, created on first use; main thread only, inside the input
// manager's update.
#include "input/input_button.h"

#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <exception>
#include <string>
#include <vector>

class InputController;
class Unit;

// One controller of a recording: what was last written, or last read.
struct ControllerTrack {
    kvl::WeakPointer<InputController> controller;
    std::vector<InputAxis> axes;
    std::vector<InputButton> buttons;
};

class InputRecorder : public kvl::AutoCreatedSingleton<InputRecorder>, public kvl::ScriptReference<InputRecorder> {
public:
    static constexpr uint32_t TYPE_ID = 0xBA5379A7;
    static constexpr const char* TYPE_NAME = "InputRecorder";
    static void register_script_methods(kvl::script::ClassBinding<InputRecorder>& binding);

    InputRecorder();
    ~InputRecorder() override;

    // Null controllers are entries of the table that are no live controller.
    void start_recording(const std::string& path, Unit* unit, const std::string& extension,
                         const std::string& function, const std::vector<InputController*>& controllers);
    void stop_recording();
    void start_playback(const std::string& path, Unit* unit, const std::string& extension,
                        const std::string& function, const std::vector<InputController*>& controllers);
    void stop_playback();

    // The input manager's steps: before the controllers update, and after.
    void advance_playback();
    void write_next_frame();
    // From a controller's base step.
    void apply_playback(InputController& controller);
    bool plays_back(const InputController& controller) const;

    // During every playback the button keeps what its device read, so that
    // a player can still reach the game (to stop the replay, to quit).
    void keep_live(InputController& controller, int button);

    bool recording() const { return is_valid_archive(_recording); }
    bool playing() const { return is_valid_archive(_play_in); }

private:
    // Everything, in the first frame; only changes after it.
    void write_frame(bool first);
    // write_frame with its failures and a stop asked for meanwhile handled.
    void write_whole_frame(bool first);
    void write_unit_part();
    // False (with the log line, playback stopped) when the file is damaged.
    bool read_frame();
    bool read_next_time();
    // Seconds of the "game" timer since the start, summed frame by frame.
    void add_frame_time();
    bool live_controllers(const std::vector<InputController*>& controllers) const;
    void drop_playback();
    // A write that failed ends the recording with an error line naming the
    // file; nothing is put in place.
    void drop_recording(const std::exception& error);

    kvl::Archive _recording;
    std::string _recording_path;
    bool _writing_frame = false;
    bool _stop_after_frame = false;
    kvl::Archive _play_in;
    // The file being played, named by the lines of a damaged one.
    std::string _play_path;
    // Summed from the "game" timer's deltas, so that a replay at the same
    // steps reads the same frames whatever the clock says.
    double _elapsed = 0.0;
    float _next_frame_time = -1.0f;
    kvl::Vector3 _recorded_position{0.0f, 0.0f, 0.0f};
    kvl::GQuat _recorded_rotation{};
    kvl::Vector3 _recorded_vector{0.0f, 0.0f, 0.0f};
    kvl::WeakPointer<Unit> _unit;
    std::string _extension_name;
    std::string _function_name;
    std::vector<ControllerTrack> _tracks;
    struct LiveButton {
        kvl::WeakPointer<InputController> controller;
        int button = 0;
    };
    std::vector<LiveButton> _live_buttons;
};
