#pragma once
// The particle operators' framework: the three mix-ins every operator has
// (channel access, configuration, type name), the three kinds (initializers
// fill new particles, simulators advance them, visualizers draw them), the
// stack bases that end every chain of operator templates, and the stack
// classes that run several operators of a kind as one.
//
// An operator is configured once and then only read: processing changes none
// of its members, so several threads may process with one operator at once.
#include "particlesystem/channels.h"

#include "korvelx/collections/idstring.h"

#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Node;
}

namespace effects_tng {

class EffectManager;
class SimulatorStateRegistry;
struct InitializerArgs;
struct SimulatorArgs;
struct VisualizerArgs;
struct ReserveArgs;

// A position among the children of a stack element. All operators of one
// stack share it while they configure: each reads the element under it and
// moves it on by one (a fused operator once per name of its key).
class NodeCursor {
public:
    explicit NodeCursor(const kvl::Node& stack_element) : _element(&stack_element) {}

    // The element under the cursor; checked to be one of the children.
    const kvl::Node& node() const;
    void advance() { ++_position; }
    int position() const { return _position; }

private:
    const kvl::Node* _element;
    int _position = 0;
};

// Handed unchanged to every operator a stack build configures: the manager
// that loads the effect and the atom's fade settings in centimetres. A caller
// without an atom keeps the defaults.
struct CreationContext {
    EffectManager* manager = nullptr;
    float fade_in_start = 0.0f;
    float fade_in_length = 0.0f;
    float fade_out_start = 3.4028235e38f;
    float fade_out_length = 1.0f;
};
using OperatorContext = CreationContext;

class Configurable {
public:
    // Reads the operator's parameters from the element under the cursor and
    // moves the cursor on by one element.
    virtual void configure(NodeCursor& cursor, CreationContext& context) = 0;

protected:
    ~Configurable() = default;
};

class TypeNamed {
public:
    // "BoxRandomPosition<>", "[STACK]:Ager<> + Teleporter<>", ...
    virtual std::string type_name() const = 0;

protected:
    ~TypeNamed() = default;
};

class Initializer : public Accessor, public Configurable, public TypeNamed {
public:
    virtual void process(InitializerArgs& args) const = 0;
    virtual ~Initializer() = default;
};

class Simulator : public Accessor, public Configurable, public TypeNamed {
public:
    virtual void process(SimulatorArgs& args) const = 0;
    virtual bool uses_world_collision() const = 0;
    // A simulator with state of its own adds it to the atom mold's registry,
    // once; the others add nothing.
    virtual void declare_keys(SimulatorStateRegistry& registry) const = 0;
    virtual ~Simulator() = default;
};

class Visualizer : public Accessor, public Configurable, public TypeNamed {
public:
    virtual void process(VisualizerArgs& args) const = 0;
    virtual void reserve_ranges(ReserveArgs& args) const = 0;
    // How far the visuals reach beyond the particle positions; 0 or more.
    virtual float bounding_margin() const = 0;
    virtual ~Visualizer() = default;
};

// The bases that end every chain of operator templates: an operator on one
// of them does its own work and then calls the base, which does nothing, takes
// no element and has the empty type name.
class InitializerStackBase : public Initializer {
public:
    void declare_access(Accessor::Pattern&) const override {}
    void configure(NodeCursor&, CreationContext&) override {}
    std::string type_name() const override { return std::string(); }
    void process(InitializerArgs&) const override {}
};

class SimulatorStackBase : public Simulator {
public:
    void declare_access(Accessor::Pattern&) const override {}
    void configure(NodeCursor&, CreationContext&) override {}
    std::string type_name() const override { return std::string(); }
    void process(SimulatorArgs&) const override {}
    bool uses_world_collision() const override { return false; }
    void declare_keys(SimulatorStateRegistry&) const override {}
};

class VisualizerStackBase : public Visualizer {
public:
    void declare_access(Accessor::Pattern&) const override {}
    void configure(NodeCursor&, CreationContext&) override {}
    std::string type_name() const override { return std::string(); }
    void process(VisualizerArgs&) const override {}
    void reserve_ranges(ReserveArgs&) const override {}
    float bounding_margin() const override { return 0.0f; }
};

// What the three stacks share: an ordered list of owned operators of the kind
// that declare, configure and process one after the other.
template <class Kind>
class OperatorList : public Kind {
public:
    void append(std::unique_ptr<Kind> op) { _operators.push_back(std::move(op)); }
    const std::vector<std::unique_ptr<Kind>>& operators() const { return _operators; }

    void declare_access(Accessor::Pattern& pattern) const override {
        for (const auto& op : _operators)
            op->declare_access(pattern);
    }
    void configure(NodeCursor& cursor, CreationContext& context) override {
        for (const auto& op : _operators)
            op->configure(cursor, context);
    }
    std::string type_name() const override {
        std::string name = "[STACK]:";
        for (size_t i = 0; i < _operators.size(); ++i) {
            if (i != 0)
                name += " + ";
            name += _operators[i]->type_name();
        }
        return name;
    }

protected:
    std::vector<std::unique_ptr<Kind>> _operators;
};

class InitializerStack final : public OperatorList<Initializer> {
public:
    void process(InitializerArgs& args) const override;
};

class SimulatorStack final : public OperatorList<Simulator> {
public:
    void process(SimulatorArgs& args) const override;
    // True as soon as one member needs world geometry.
    bool uses_world_collision() const override;
    void declare_keys(SimulatorStateRegistry& registry) const override;
};

class VisualizerStack final : public OperatorList<Visualizer> {
public:
    void process(VisualizerArgs& args) const override;
    void reserve_ranges(ReserveArgs& args) const override;
    // The largest member margin, never below 0.
    float bounding_margin() const override;
};

// The stack class of each kind.
template <class Kind>
struct StackOf;
template <>
struct StackOf<Initializer> {
    using type = InitializerStack;
};
template <>
struct StackOf<Simulator> {
    using type = SimulatorStack;
};
template <>
struct StackOf<Visualizer> {
    using type = VisualizerStack;
};

} // namespace effects_tng
