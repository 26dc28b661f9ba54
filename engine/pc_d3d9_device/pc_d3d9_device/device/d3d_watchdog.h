#pragma once
// Guards the first full-screen switch: some drivers hang in it on machines with more
// than one core. A thread waits for the switch to end; when it does not end in time
// the program starts itself again ("-delayedstart") and this process ends.
#include <cstdint>
#include <memory>

namespace platform {
class Event;
}

namespace kvl::wd3d {

class D3DDXWatchdog {
public:
    // Ends the process without returning: the start-up shell's relaunch. (A test's
    // relaunch returns, and the watchdog thread then simply ends.)
    using Relaunch = void (*)();
    using CoreCheck = bool (*)();

    static constexpr uint32_t default_timeout_ms = 15000;

    // A started watchdog, or null: only the first call in the process starts one, and
    // only on a machine with more than one core.
    static std::unique_ptr<D3DDXWatchdog> start();
    // Signals the event; the thread ends (also when the switch has already taken long).
    ~D3DDXWatchdog();
    void stop();

    // The shell installs its relaunch at start-up.
    static void set_relaunch(Relaunch relaunch);

    // For tests: the time-out, the relaunch, the core count and the first-time flag.
    struct TestSeams {
        uint32_t timeout_ms = default_timeout_ms;
        Relaunch relaunch = nullptr;  // null: the installed one
        CoreCheck more_than_one_core = nullptr; // null: the processor information
    };
    static void set_test_seams(const TestSeams& seams);
    static void rearm_for_tests();

private:
    explicit D3DDXWatchdog(std::shared_ptr<platform::Event> event);
    std::shared_ptr<platform::Event> _event;
};

} // namespace kvl::wd3d
