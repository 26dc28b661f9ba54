#pragma once
// gui::Object: the base of everything a script places in a gui workspace. It
// holds the rectangle in workspace units (x rightwards, y downwards), the draw
// layer, how it follows a resize of its parent, a name, the parent link, the
// workspace and the two visibility flags. Panels lay out, layer, show and
// render their children through the virtual operations below.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"

#include "lua.h"

#include <cstdint>

namespace kvl {
class RenderDevice;
}

namespace gui {

class Workspace;

// How an object follows a change of its parent's size along one axis.
struct AlignFactors {
    float position = 0.0f;
    float size = 0.0f;
    float scale_position = 0.0f;
    float scale_size = 0.0f;

    bool operator==(const AlignFactors&) const = default;
};

// Layers add up along the parents; a sum past what a layer holds stays at
// the end of the range instead of wrapping round.
inline int32_t layer_sum(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    return static_cast<int32_t>(sum < INT32_MIN ? INT32_MIN : sum > INT32_MAX ? INT32_MAX : sum);
}

class Object : public kvl::ScriptReference<Object> {
public:
    static constexpr uint32_t TYPE_ID = 0xF50C703E;
    static constexpr const char* TYPE_NAME = "Object";
    static void register_script_methods(kvl::script::ClassBinding<Object>& binding);

    // A child of parent, taking its workspace; the kind's constructor then
    // calls attach_to_parent.
    explicit Object(Object* parent);
    ~Object() override;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Only panels report a clip rectangle.
    virtual void clip_rect(float& x, float& y, float& width, float& height) const;
    // The common settings of the table at index, in their fixed order.
    virtual void configure(lua_State* L, int table);
    virtual void set_world_shape(float x, float y, float width, float height);
    virtual void set_world_layer(int32_t layer);
    virtual void render(kvl::RenderDevice& device);
    virtual void tree_visibility_changed() {}
    // After set_name: kinds whose engine object reports by name take it.
    virtual void name_changed() {}
    virtual void refresh() {}

    // The root panel of the workspace: the last object before the sentinel.
    Object* root();
    Object* parent() const { return _parent; }
    Workspace* workspace() const { return _workspace; }
    void set_workspace(Workspace* workspace) { _workspace = workspace; }

    float world_x() const { return _x; }
    float world_y() const { return _y; }
    float width() const { return _width; }
    float height() const { return _height; }
    float local_x() const { return _x - _parent->_x; }
    float local_y() const { return _y - _parent->_y; }
    int32_t world_layer() const { return _layer; }
    int32_t layer() const { return _layer - _parent->_layer; }
    void set_layer(int32_t layer) { set_world_layer(layer_sum(_parent->_layer, layer)); }

    const AlignFactors& halign() const { return _halign; }
    const AlignFactors& valign() const { return _valign; }
    void set_halign(const AlignFactors& factors) { _halign = factors; }
    void set_valign(const AlignFactors& factors) { _valign = factors; }

    kvl::idstring name() const { return _name; }
    void set_name(kvl::idstring name) {
        _name = name;
        name_changed();
    }

    bool visible() const { return _visible; }
    bool tree_visible() const { return _tree_visible; }
    void set_visible(bool visible);
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    // Edges included, world coordinates.
    bool inside(float x, float y) const;

    bool hover() const { return _hover; }
    void set_hover(bool hover) { _hover = hover; }

    kvl::ScriptRef& script() { return _script; }
    bool has_script() const { return _script.can_deref(); }

    // The sentinel parent of every root panel; never drawn.
    static Object& null_object();

protected:
    // The root panel's and the sentinel's form: no parent step.
    struct RootTag {};
    explicit Object(RootTag);

    // The step every kind ends its constructor with: the parent's layer and
    // rectangle, then the visibility rule against the parent.
    void attach_to_parent();
    // Recomputes the effective visibility; on a change calls
    // tree_visibility_changed.
    void apply_visibility();
    void set_parent_of_root(Object* parent) { _parent = parent; }

    kvl::idstring _name;
    Workspace* _workspace = nullptr;
    Object* _parent;
    float _x = 0.0f;
    float _y = 0.0f;
    float _width = 0.0f;
    float _height = 0.0f;
    int32_t _layer = 0;
    AlignFactors _halign;
    AlignFactors _valign;
    bool _hover = false;
    kvl::ScriptRef _script;
    bool _visible = true;
    bool _tree_visible = true;

    friend class Panel;
    friend class Workspace;
};

// The named factors: "left"/"top", "right"/"bottom", "center", "grow", "scale".
// False for any other name (the factors are left untouched).
bool align_factors_by_name(const char* name, bool horizontal, AlignFactors& out);
// The name whose factors match exactly, tested in the order left, right,
// center, grow, scale; null when none does.
const char* align_factors_name(const AlignFactors& factors, bool horizontal);

} // namespace gui
