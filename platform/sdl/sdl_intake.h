#pragma once
// Where SDL's queue is drained, other layers get to see every event first:
// the input layer keeps its devices' state from the same queue the engine
// window reads. One intake at a time; the pumping thread calls it.
union SDL_Event;

namespace platform::sdl {

class EventIntake {
public:
    virtual ~EventIntake() = default;
    // Before the queue is drained: work that must run on the pumping thread.
    virtual void before_drain() = 0;
    // Each event, before the window translates it.
    virtual void take(const SDL_Event& event) = 0;
    // After the queue is empty (SDL's device state is current then).
    virtual void after_drain() = 0;
};

// Installs the intake (null: none). The caller keeps it alive while installed.
void set_event_intake(EventIntake* intake);
EventIntake* event_intake();

// How many engine windows drain the queue; with none, whoever needs the
// queue's events drains it itself.
int pumping_windows();

} // namespace platform::sdl

namespace platform::sdl::detail {
// The engine window counts itself in while it lives.
void count_pumping_window(int delta);
} // namespace platform::sdl::detail
