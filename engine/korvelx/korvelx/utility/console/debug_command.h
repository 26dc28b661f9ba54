#pragma once
// Console commands bound to member functions: a command gets its own name and
// the rest of the command line, and returns a flag nobody reads.
#include <string>

namespace kvl {

class DebugCommandMappingBase {
public:
    virtual bool call(const std::string& name, const std::string& arguments) = 0;
    virtual const std::string& help() const = 0;
    virtual void* object() const = 0;
    virtual ~DebugCommandMappingBase() = default;
};

template <class T>
class DebugCommandMapping : public DebugCommandMappingBase {
public:
    using Function = bool (T::*)(const std::string& name, const std::string& arguments);

    DebugCommandMapping(T* object, Function function, const std::string& help)
        : _object(object), _function(function), _help(help) {}

    bool call(const std::string& name, const std::string& arguments) override {
        return (_object->*_function)(name, arguments);
    }
    const std::string& help() const override { return _help; }
    void* object() const override { return _object; }

private:
    T* _object;
    Function _function;
    std::string _help;
};

} // namespace kvl
