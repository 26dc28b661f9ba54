// An empty state plays nothing for its length: the lower segments show
// through, while its keys, wishes, mutes and exit run on the common clock.
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_kinds.h"

namespace animation {

void EmptyState::enter(StateInstance& instance) {
    State::enter(instance);
    instance._length = _length;
}

} // namespace animation
