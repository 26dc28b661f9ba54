#pragma once
// An intrusive list of every live object of a class, newest first. An object
// links itself when made and unlinks when destroyed; a walk may destroy the
// object it stands on, because the walk takes the next link first.
namespace kvl {

template <class T>
class InstanceList {
public:
    InstanceList() {
        _next = s_head;
        if (s_head)
            s_head->_previous = this;
        s_head = this;
    }
    InstanceList(const InstanceList&) = delete;
    InstanceList& operator=(const InstanceList&) = delete;
    ~InstanceList() {
        if (_previous)
            _previous->_next = _next;
        else
            s_head = _next;
        if (_next)
            _next->_previous = _previous;
    }

    // The newest live instance, or null.
    static T* head() { return s_head ? static_cast<T*>(s_head) : nullptr; }
    // The next older instance, or null.
    T* next_instance() const { return _next ? static_cast<T*>(_next) : nullptr; }

    // Calls f on every instance, newest first; f may destroy its instance.
    template <class F>
    static void for_each(F&& f) {
        for (InstanceList* at = s_head; at;) {
            InstanceList* next = at->_next;
            f(*static_cast<T*>(at));
            at = next;
        }
    }

private:
    InstanceList* _previous = nullptr;
    InstanceList* _next = nullptr;
    static inline InstanceList* s_head = nullptr;
};

} // namespace kvl
