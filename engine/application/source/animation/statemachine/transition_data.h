#pragma once
// The records of a state's transition table: how the state leaves for one
// target (timing, blend-out, block) and the alternatives a request for the
// target may be redirected to, with or without beat synchronisation.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <vector>

namespace animation {

enum SyncType : int32_t { SYNC_IGNORE_BEAT = 0, SYNC_WAIT_BEAT = 1, SYNC_SYNC_TARGET = 2 };

// The name of a redirect that leads to no state at all.
inline kvl::idstring empty_redirect_name() { return kvl::idstring("(empty)"); }

struct BeatRedirect {
    kvl::idstring on;
    kvl::idstring redirect;
};

struct RedirectData {
    int32_t sync_type = SYNC_IGNORE_BEAT;
    kvl::idstring redirect;
    std::vector<BeatRedirect> beat_redirects;

    bool is_unset() const { return sync_type == SYNC_IGNORE_BEAT && redirect.empty(); }
    bool leads_to_no_state() const {
        return sync_type == SYNC_IGNORE_BEAT ? redirect == empty_redirect_name() : beat_redirects.empty();
    }
};

// What a redirect resolved to: the state to play, after how many seconds,
// and from which start time.
struct RedirectChoice {
    kvl::idstring name;
    float delay = 0.0f;
    float start = 0.0f;
};

struct TransitionData {
    float time = 0.0f;
    float ready = 0.0f;
    float ready_end = 0.0f;
    bool blocked = false;
    float blend_out = 0.0f;
    kvl::idstring time_trigger;
    kvl::idstring ready_trigger;
    kvl::idstring ready_end_trigger;
    bool time_at_exit = false;
    std::vector<RedirectData> redirects;
};

} // namespace animation
