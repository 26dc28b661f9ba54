// Finding a chain of redirects in one state's table that comes back to
// where it started: a request for any name on it would redirect forever.
#include "animation/statemachine/transition_table.h"

#include <algorithm>
#include <map>

namespace redirect_cycle_detail {

// Every name a request for the target may be redirected to.
std::vector<kvl::idstring> redirect_names(const animation::TransitionData& data) {
    std::vector<kvl::idstring> names;
    const auto add = [&names](kvl::idstring name) {
        if (!name.is_null() && !name.empty() && name != animation::empty_redirect_name())
            names.push_back(name);
    };
    for (const animation::RedirectData& redirect : data.redirects) {
        add(redirect.redirect);
        for (const animation::BeatRedirect& beat : redirect.beat_redirects)
            add(beat.redirect);
    }
    return names;
}

enum class Mark { NEW, ON_PATH, DONE };

class CycleSearch {
public:
    explicit CycleSearch(const animation::TransitionTable& table) : _table(table) {}

    // Depth first from name; true with the cycle in _path once one closes.
    bool from(kvl::idstring name) {
        Mark& mark = _marks[name];
        if (mark == Mark::DONE)
            return false;
        if (mark == Mark::ON_PATH) {
            _path.erase(_path.begin(), std::find(_path.begin(), _path.end(), name));
            _path.push_back(name);
            return true;
        }
        mark = Mark::ON_PATH;
        _path.push_back(name);
        if (const animation::TransitionData* data = _table.find_target(name))
            for (kvl::idstring next : redirect_names(*data))
                if (from(next))
                    return true;
        _path.pop_back();
        _marks[name] = Mark::DONE;
        return false;
    }

    std::vector<kvl::idstring> take_path() { return std::move(_path); }

private:
    const animation::TransitionTable& _table;
    std::map<kvl::idstring, Mark> _marks;
    std::vector<kvl::idstring> _path;
};

} // namespace redirect_cycle_detail

namespace animation {

std::vector<kvl::idstring> TransitionTable::redirect_cycle() const {
    redirect_cycle_detail::CycleSearch search(*this);
    for (kvl::idstring name : target_names())
        if (search.from(name))
            return search.take_path();
    return {};
}

} // namespace animation
