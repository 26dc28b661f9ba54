#include "korvelx/script/collector_handover.h"

#include "korvelx/script/background_gc.h"
#include "korvelx/script/interpreter.h"

namespace kvl {

namespace {

// Gives the state back in the order the collector needs: flags first, then
// wait for the collector's last step.
class HandBack {
public:
    HandBack(LuaInterpreter& interpreter, BackgroundGarbageCollector& collector)
        : _interpreter(interpreter), _collector(collector) {}
    ~HandBack() {
        LuaInterpreter::set_in_garbage_thread(false);
        LuaInterpreter::restore_current(&_interpreter);
        _interpreter.set_active(true);
        _collector.end();
    }
    HandBack(const HandBack&) = delete;
    HandBack& operator=(const HandBack&) = delete;

private:
    LuaInterpreter& _interpreter;
    BackgroundGarbageCollector& _collector;
};

} // namespace

void collect_during_freeze(LuaInterpreter& interpreter, BackgroundGarbageCollector& collector,
                           const std::function<void()>& freeze) {
    LuaInterpreter::clear_current_if(&interpreter);
    interpreter.set_active(false);
    LuaInterpreter::set_in_garbage_thread(true);
    collector.begin(interpreter.state());
    HandBack hand_back(interpreter, collector);
    freeze();
}

} // namespace kvl
