#pragma once
// Shapes: the descriptions an actor is made from and the shapes it holds.
// Each shape is one child of its actor's compound.
#include "platform/physics/nx_meshes.h"

#include <vector>

class NxActor;
class NxScene;
class NxBoxShape;
class NxSphereShape;
class NxCapsuleShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxWheelShape;
class btCollisionShape;

enum NxShapeType {
    NX_SHAPE_PLANE = 0,
    NX_SHAPE_SPHERE = 1,
    NX_SHAPE_BOX = 2,
    NX_SHAPE_CAPSULE = 3,
    NX_SHAPE_WHEEL = 4,
    NX_SHAPE_CONVEX = 5,
    NX_SHAPE_MESH = 6,
};

enum NxShapesType { NX_STATIC_SHAPES = 1, NX_DYNAMIC_SHAPES = 2, NX_ALL_SHAPES = 3 };

enum NxMeshShapeFlag { NX_MESH_SMOOTH_SPHERE_COLLISIONS = 1 << 0, NX_MESH_DOUBLE_SIDED = 1 << 1 };
enum NxMeshPagingMode { NX_MESH_PAGING_MANUAL = 0, NX_MESH_PAGING_FALLBACK = 1, NX_MESH_PAGING_AUTO = 2 };

using NxCollisionGroup = NxU16;
using NxMaterialIndex = NxU16;

struct NxShapeDesc {
    explicit NxShapeDesc(NxShapeType t) : type(t) {}
    virtual ~NxShapeDesc() = default;
    // The SDK's test before a shape is made: a finite pose, a group below
    // 32, a skin width of -1 (the SDK's) or at least 0, and the kind's own.
    virtual bool isValid() const;
    NxShapeType type;
    NxMat34 localPose;
    NxU32 shapeFlags = 0;
    NxCollisionGroup group = 0;
    NxMaterialIndex materialIndex = 0;
    NxCCDSkeleton* ccdSkeleton = nullptr;
    NxReal density = 1.0f;
    NxReal mass = -1.0f;
    NxReal skinWidth = -1.0f; // below 0: the SDK's
    void* userData = nullptr;
    const char* name = nullptr;
    NxGroupsMask groupsMask;
};

struct NxBoxShapeDesc : NxShapeDesc {
    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
    NxVec3 dimensions{1, 1, 1}; // half extents
    // Finite and none below 0.
    bool isValid() const override;
};

struct NxSphereShapeDesc : NxShapeDesc {
    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
    NxReal radius = 1.0f;
    // Finite and above 0.
    bool isValid() const override;
};

// Along the local y axis; height is the distance between the two end centres.
struct NxCapsuleShapeDesc : NxShapeDesc {
    NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
    NxReal radius = 1.0f;
    NxReal height = 1.0f;
    // Both finite and above 0.
    bool isValid() const override;
};

struct NxConvexShapeDesc : NxShapeDesc {
    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
    NxConvexMesh* meshData = nullptr;
    // A mesh is needed.
    bool isValid() const override;
};

struct NxTriangleMeshShapeDesc : NxShapeDesc {
    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
    NxTriangleMesh* meshData = nullptr;
    // Kept; the mesh always collides as Bullet's triangle mesh.
    NxU32 meshFlags = NX_MESH_SMOOTH_SPHERE_COLLISIONS;
    NxMeshPagingMode meshPagingMode = NX_MESH_PAGING_MANUAL;
    // A mesh is needed.
    bool isValid() const override;
};

struct NxSpringDesc {
    NxReal spring = 0;
    NxReal damper = 0;
    NxReal targetValue = 0;
};

struct NxTireFunctionDesc {
    NxReal extremumSlip = 1.0f;
    NxReal extremumValue = 0.02f;
    NxReal asymptoteSlip = 2.0f;
    NxReal asymptoteValue = 0.01f;
    NxReal stiffnessFactor = 1000000.0f;
};

struct NxWheelShapeDesc : NxShapeDesc {
    NxWheelShapeDesc() : NxShapeDesc(NX_SHAPE_WHEEL) {}
    NxReal radius = 1.0f;
    NxReal suspensionTravel = 1.0f;
    NxSpringDesc suspension;
    NxTireFunctionDesc longitudalTireForceFunction;
    NxTireFunctionDesc lateralTireForceFunction;
    NxReal inverseWheelMass = 1.0f;
    NxU32 wheelFlags = 0;
    NxReal motorTorque = 0;
    NxReal brakeTorque = 0;
    NxReal steerAngle = 0;
};

class NxShape {
public:
    virtual ~NxShape();
    NxShapeType getType() const { return _type; }
    NxActor& getActor() const { return *_actor; }
    NxMat34 getLocalPose() const { return _localPose; }
    // The world pose from the actor's fetched pose.
    NxMat34 getGlobalPose() const;
    void getWorldBounds(NxBounds3& bounds) const;

    void setGroup(NxCollisionGroup group);
    NxCollisionGroup getGroup() const { return _group; }
    void setGroupsMask(const NxGroupsMask& mask);
    NxGroupsMask getGroupsMask() const { return _groupsMask; }
    void setMaterial(NxMaterialIndex index);
    NxMaterialIndex getMaterial() const { return _material; }
    void setCCDSkeleton(NxCCDSkeleton* skeleton);
    NxCCDSkeleton* getCCDSkeleton() const { return _ccdSkeleton; }
    NxReal getSkinWidth() const;
    void setFlag(NxU32 flag, bool value) { _flags = value ? (_flags | flag) : (_flags & ~flag); }
    bool getFlag(NxU32 flag) const { return (_flags & flag) != 0; }
    const char* getName() const { return _name; }
    void setName(const char* name) { _name = name; }

    bool checkOverlapSphere(const NxSphere& sphere) const;
    bool checkOverlapOBB(const NxBox& box) const;
    bool checkOverlapAABB(const NxBounds3& bounds) const;
    bool checkOverlapCapsule(const NxCapsule& capsule) const;

    virtual NxBoxShape* isBox() { return nullptr; }
    virtual NxSphereShape* isSphere() { return nullptr; }
    virtual NxCapsuleShape* isCapsule() { return nullptr; }
    virtual NxConvexShape* isConvexMesh() { return nullptr; }
    virtual NxTriangleMeshShape* isTriangleMesh() { return nullptr; }
    virtual NxWheelShape* isWheel() { return nullptr; }

    void* userData = nullptr;

    // The layer's own: the Bullet child shape and its volume for density.
    btCollisionShape* bulletShape() const { return _bullet; }
    virtual NxReal volume() const { return 0; }
    // The description's mass (used when above 0) and density, which weigh
    // the shape in a new actor.
    NxReal givenMass() const { return _givenMass; }
    NxReal givenDensity() const { return _givenDensity; }

protected:
    NxShape(NxActor& actor, const NxShapeDesc& desc, btCollisionShape* bullet);
    void replaceBulletShape(btCollisionShape* bullet);

private:
    // The group, kind and mask the shape filter reads, into the Bullet shape.
    void keepFilterKey();
    friend class NxActor;
    NxShapeType _type;
    NxReal _givenMass = -1.0f;
    NxReal _givenDensity = 1.0f;
    NxActor* _actor;
    btCollisionShape* _bullet;
    NxMat34 _localPose;
    NxCollisionGroup _group;
    NxGroupsMask _groupsMask;
    NxMaterialIndex _material;
    NxCCDSkeleton* _ccdSkeleton;
    NxReal _skinWidth;
    NxU32 _flags;
    const char* _name;
};

class NxBoxShape : public NxShape {
public:
    NxBoxShape(NxActor& actor, const NxBoxShapeDesc& desc);
    NxBoxShape* isBox() override { return this; }
    NxVec3 getDimensions() const { return _dimensions; }
    void getWorldOBB(NxBox& box) const;
    NxReal volume() const override { return 8 * _dimensions.x * _dimensions.y * _dimensions.z; }

private:
    NxVec3 _dimensions;
};

class NxSphereShape : public NxShape {
public:
    NxSphereShape(NxActor& actor, const NxSphereShapeDesc& desc);
    NxSphereShape* isSphere() override { return this; }
    void setRadius(NxReal radius);
    NxReal getRadius() const { return _radius; }
    void getWorldSphere(NxSphere& sphere) const;
    NxReal volume() const override;

private:
    NxReal _radius;
};

class NxCapsuleShape : public NxShape {
public:
    NxCapsuleShape(NxActor& actor, const NxCapsuleShapeDesc& desc);
    NxCapsuleShape* isCapsule() override { return this; }
    void setRadius(NxReal radius);
    NxReal getRadius() const { return _radius; }
    NxReal getHeight() const { return _height; }
    void getWorldCapsule(NxCapsule& capsule) const;
    NxReal volume() const override;

private:
    NxReal _radius;
    NxReal _height;
};

class NxConvexShape : public NxShape {
public:
    NxConvexShape(NxActor& actor, const NxConvexShapeDesc& desc);
    NxConvexShape* isConvexMesh() override { return this; }
    NxConvexMesh& getConvexMesh() const { return *_mesh; }
    NxReal volume() const override { return _mesh->volume(); }

private:
    NxConvexMesh* _mesh;
};

class NxTriangleMeshShape : public NxShape {
public:
    NxTriangleMeshShape(NxActor& actor, const NxTriangleMeshShapeDesc& desc);
    NxTriangleMeshShape* isTriangleMesh() override { return this; }
    NxTriangleMesh& getTriangleMesh() const { return *_mesh; }
    // World-space triangles whose bounds meet the world box: their indices.
    NxU32 overlapAABBTriangles(const NxBounds3& worldBounds, std::vector<NxU32>& triangles) const;

private:
    NxTriangleMesh* _mesh;
};

// Where a wheel touches, in the world.
struct NxWheelContactData {
    NxVec3 contactPoint;
    NxVec3 contactNormal;
    NxReal contactForce = 0; // the suspension's push, N
};

// A wheel takes no part in contacts: each step it casts a ray down its
// suspension (its local -y) from its position, pushes the actor up by its
// spring and damper, drives, brakes and grips at the touching point, and
// turns about its axle (local x) at the rolling speed.
class NxWheelShape : public NxShape {
public:
    NxWheelShape(NxActor& actor, const NxWheelShapeDesc& desc);
    ~NxWheelShape() override;
    NxWheelShape* isWheel() override { return this; }
    void setRadius(NxReal v) { _desc.radius = v; }
    NxReal getRadius() const { return _desc.radius; }
    void setSuspensionTravel(NxReal v) { _desc.suspensionTravel = v; }
    NxReal getSuspensionTravel() const { return _desc.suspensionTravel; }
    void setSuspension(const NxSpringDesc& v) { _desc.suspension = v; }
    NxSpringDesc getSuspension() const { return _desc.suspension; }
    void setLongitudalTireForceFunction(const NxTireFunctionDesc& v) { _desc.longitudalTireForceFunction = v; }
    NxTireFunctionDesc getLongitudalTireForceFunction() const { return _desc.longitudalTireForceFunction; }
    void setLateralTireForceFunction(const NxTireFunctionDesc& v) { _desc.lateralTireForceFunction = v; }
    NxTireFunctionDesc getLateralTireForceFunction() const { return _desc.lateralTireForceFunction; }
    void setInverseWheelMass(NxReal v) { _desc.inverseWheelMass = v; }
    NxReal getInverseWheelMass() const { return _desc.inverseWheelMass; }
    void setWheelFlags(NxU32 v) { _desc.wheelFlags = v; }
    NxU32 getWheelFlags() const { return _desc.wheelFlags; }
    void setMotorTorque(NxReal v) { _desc.motorTorque = v; }
    NxReal getMotorTorque() const { return _desc.motorTorque; }
    void setBrakeTorque(NxReal v) { _desc.brakeTorque = v; }
    NxReal getBrakeTorque() const { return _desc.brakeTorque; }
    void setSteerAngle(NxReal v) { _desc.steerAngle = v; }
    NxReal getSteerAngle() const { return _desc.steerAngle; }
    // Radians per second; positive rolls the wheel forward (local z).
    void setAxleSpeed(NxReal v) { _axleSpeed = v; }
    NxReal getAxleSpeed() const { return _axleSpeed; }
    // The shape touched in the last step and where; null when in the air.
    NxShape* getContact(NxWheelContactData& data) const;

    // The layer's own: one step of the wheel on its actor's Bullet body, and
    // of every wheel of the scene's awake dynamic actors.
    void simulate(NxReal length);
    static void simulateWheels(const std::vector<NxWheelShape*>& wheels, NxReal length);

private:
    NxScene* _scene;
    NxWheelShapeDesc _desc;
    NxReal _axleSpeed = 0;
    NxShape* _contactShape = nullptr;
    NxWheelContactData _contact;
    // Set by a step that touched: the ground's speed at the point and the
    // rolling direction, for the axle speed once every wheel has pushed.
    void roll();
    bool _rolling = false;
    NxVec3 _groundSpeed;
    NxVec3 _rollDirection;
};
