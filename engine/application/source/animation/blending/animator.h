#pragma once
// The animator joins one scene model to the animation system: it owns the
// blender that mixes what plays on the model, installs the blended
// controllers that carry the pose into the model's objects, and answers
// where the animated model is through its alignment bone.
#include "animation/blending/animation_blender.h"

#include "korvelx/collections/idstring.h"

namespace kvl {
class Animatable;
class Object3D;
} // namespace kvl

class SceneModel;

namespace animation {

class AnimatableSet;
class AnimationSet;

class Animator {
public:
    explicit Animator(AnimationSet* animation_set);
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;
    virtual ~Animator() = default;

    virtual void stop_layer(int32_t layer, float blend_time);
    // A name the set does not hold is ignored after the set's lookup.
    virtual void play(kvl::idstring name, int32_t layer, float blend_time);
    virtual void update(float step) { _blender.update(step); }
    virtual void add_pending_time(float step) { _blender.add_pending_time(step); }
    virtual bool update_modifiers(float step) { return _blender.update_modifiers(step); }
    virtual void update_delayed_modifiers(float step) { _blender.update_delayed_modifiers(step); }
    virtual void add_pending_modifier_time(float step) { _blender.add_pending_modifier_time(step); }

    AnimationSet* animation_set() const { return _animation_set; }
    AnimationBlender& blender() { return _blender; }
    const AnimationBlender& blender() const { return _blender; }

protected:
    AnimationSet* _animation_set;
    AnimationBlender _blender;
};

class SceneModelAnimator final : public Animator {
public:
    // Binds every animatable at once.
    SceneModelAnimator(AnimationSet* animation_set, SceneModel* scene_model);
    // Takes its controllers off every object it installed them on.
    ~SceneModelAnimator() override;

    void update(float step) override;
    void add_pending_time(float step) override;

    void bind_all();
    void unbind_all();
    // Every animatable listed under the name or alias; a name the set does
    // not list is ignored after the set's lookup line.
    void bind_named(kvl::idstring name);
    void unbind_named(kvl::idstring name);
    void bind_animatable(int32_t index);
    void unbind_animatable(int32_t index);

    // Where the model is, through the alignment bone.
    kvl::Vector3 position();
    kvl::GQuat rotation();
    void set_rotation(const kvl::GQuat& rotation);
    void translate(const kvl::Vector3& offset) { _blender.translate(offset); }
    // Entries of objects the model does not show at its level of detail
    // leave the blend.
    void update_animated_flags();

    bool bound() const { return _bound; }
    bool updated() const { return _updated; }
    const AnimatableSet* animatable_set() const { return _animatable_set; }
    kvl::Object3D* alignment_object() const { return _alignment_object; }
    kvl::Animatable* alignment_animatable() const { return _alignment_animatable; }

private:
    kvl::Object3D* object_of(int32_t index) const;
    // The animatable set's indices for the name, or none after its line.
    const std::vector<int32_t>* listed(kvl::idstring name) const;

    const AnimatableSet* _animatable_set;
    SceneModel* _scene_model;
    kvl::Object3D* _alignment_object = nullptr;
    kvl::Animatable* _alignment_animatable = nullptr;
    bool _bound = false;
    bool _updated = false;
};

} // namespace animation
