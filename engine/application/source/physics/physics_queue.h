#pragma once
// Every change to a physics object goes through here: at once while no step
// runs, else stored and run in order once the step's results are fetched.
// Made on first use and kept for the life of the process.
#include "platform/physics/nx_scene.h"

#include <cstdint>
#include <memory>
#include <vector>

class Physics;

class PhysicsQueue {
public:
    struct Item {
        int32_t kind = 0;
        NxScene* scene = nullptr;
        NxActor* actor = nullptr;
        NxCloth* cloth = nullptr;
        NxShape* shape = nullptr;
        NxMat34 pose;
        NxGroupsMask groups_mask;
        NxConvexMesh* convex_mesh = nullptr;
        NxTriangleMesh* triangle_mesh = nullptr;
        NxVec3 vector_a;
        NxVec3 vector_b;
        int32_t int_a = 0;
        int32_t int_b = 0;
        float float_a = 0.0f;
        float float_b = 0.0f;
        NxQuat quaternion{0.0f, 0.0f, 0.0f, 0.0f};
        bool wake = false;
        NxTireFunctionDesc tire_function;
        const NxShapeDesc* shape_description = nullptr;
        NxJoint* joint = nullptr;
        const NxD6JointDesc* joint_description = nullptr;
        NxBounds3 bounds;

        // Throws for a kind outside 1 to 49.
        void execute() const;
    };

    static PhysicsQueue& instance();

    bool immediate() const { return _immediate; }
    void set_immediate(bool immediate) { _immediate = immediate; }
    size_t num_items() const { return _items.size(); }
    // Stores a copy, or runs it at once in immediate mode.
    void push(const Item& item);
    // Runs the stored items, those added meanwhile too, then forgets them.
    void run();

    void move_global_pose(NxActor* actor, const NxMat34& pose);
    // Throws "bad force" for a component that is not finite.
    void add_force(NxActor* actor, const NxVec3& force, int32_t mode, bool wake);
    void add_force_at_pos(NxActor* actor, const NxVec3& force, const NxVec3& position, int32_t mode);
    void add_torque(NxActor* actor, const NxVec3& torque, int32_t mode);
    void wake_up(NxActor* actor, float counter);
    void set_motor_torque(NxShape* wheel, float torque);
    void set_brake_torque(NxShape* wheel, float torque);
    void set_steer_angle(NxShape* wheel, float angle);
    void set_linear_velocity(NxActor* actor, const NxVec3& velocity);
    void set_angular_velocity(NxActor* actor, const NxVec3& velocity);
    void set_global_position(NxActor* actor, const NxVec3& position);
    void set_global_orientation(NxActor* actor, const NxQuat& rotation);
    void set_global_pose(NxActor* actor, const NxMat34& pose);
    void set_mass_local_position(NxActor* actor, const NxVec3& position);
    void release_shape(NxActor* actor, NxShape* shape);
    void set_shape_group(NxShape* shape, int32_t group);
    void set_shape_groups_mask(NxShape* shape, const NxGroupsMask& mask);
    void release_actor(NxScene* scene, NxActor* actor);
    void release_convex_mesh(NxConvexMesh* mesh);
    void release_triangle_mesh(NxTriangleMesh* mesh);
    void set_sphere_radius(NxShape* shape, float radius);
    void set_capsule_radius(NxShape* shape, float radius);
    void cloth_attach_vertex_to_position(NxCloth* cloth, int32_t vertex, const NxVec3& position);
    void cloth_attach_to_shape(NxCloth* cloth, NxShape* shape, int32_t flags);
    void cloth_attach_to_colliding_shapes(NxCloth* cloth, int32_t flags);
    void cloth_attach_vertex_to_shape(NxCloth* cloth, int32_t vertex, NxShape* shape, const NxVec3& local,
                                      int32_t flags);
    void cloth_free_vertex(NxCloth* cloth, int32_t vertex);
    void cloth_detach_from_shape(NxCloth* cloth, NxShape* shape);
    void cloth_set_acceleration(NxCloth* cloth, NxVec3 acceleration);
    void cloth_add_force_at_vertex(NxCloth* cloth, const NxVec3& force, int32_t vertex, int32_t mode);
    void cloth_add_force_at_pos(NxCloth* cloth, const NxVec3& position, float magnitude, float radius, int32_t mode);
    void cloth_tear_vertex(NxCloth* cloth, int32_t vertex, const NxVec3& normal);
    void set_lateral_tire_function(NxShape* wheel, const NxTireFunctionDesc& function);
    void set_longitudinal_tire_function(NxShape* wheel, const NxTireFunctionDesc& function);
    void put_to_sleep(NxActor* actor);
    void raise_actor_flag(NxActor* actor, int32_t flag);
    void clear_actor_flag(NxActor* actor, int32_t flag);
    void raise_cloth_flags(NxCloth* cloth, int32_t flags);
    void clear_cloth_flags(NxCloth* cloth, int32_t flags);
    void cloth_wake_up(NxCloth* cloth, float counter);
    // The description stays the caller's until the item has run.
    void create_shape(NxActor* actor, const NxShapeDesc* description);
    void raise_body_flag(NxActor* actor, int32_t flag);
    void clear_body_flag(NxActor* actor, int32_t flag);
    void set_shape_material(NxShape* shape, int32_t material);
    // The queue keeps a copy of the description until its next run.
    void load_joint_description(NxJoint* joint, const NxD6JointDesc& description);
    void cloth_set_valid_bounds(NxCloth* cloth, const NxBounds3& bounds);

private:
    PhysicsQueue();

    Physics* _physics;
    bool _immediate = false;
    std::vector<Item> _items;
    std::vector<std::unique_ptr<NxD6JointDesc>> _owned_descriptions;
};
