// The script classes "Timer" and "ChildTimer". A child timer's table holds the
// timer's entries too, and a child timer is accepted wherever a timer is.
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/utility/timers/timer.h"

namespace kvl {

namespace {

template <class T>
void add_timer_entries(script::ClassBinding<T>& binding) {
    binding.template property<&Timer::time>("time");
    binding.template property<&Timer::delta>("delta_time");
    binding.template method<&Timer::reset>("reset");
}

} // namespace

void Timer::register_script_methods(script::ClassBinding<Timer>& binding) { add_timer_entries(binding); }

void ChildTimer::register_script_methods(script::ClassBinding<ChildTimer>& binding) {
    add_timer_entries(binding);
    binding.property<&ChildTimer::multiplier>("multiplier");
    binding.property<&ChildTimer::is_paused>("is_paused");
    binding.method<&ChildTimer::set_multiplier>("set_multiplier");
    binding.method<&ChildTimer::pause>("pause");
    binding.method<&ChildTimer::play>("play");
    binding.property<&ChildTimer::max_step>("max_step");
    binding.property_writer<&ChildTimer::set_max_step>("set_max_step");
    binding.property<&ChildTimer::min_step>("min_step");
    binding.property_writer<&ChildTimer::set_min_step>("set_min_step");
}

} // namespace kvl
