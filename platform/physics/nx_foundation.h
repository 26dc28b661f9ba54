#pragma once
// The foundation of the PhysX-2.8-shaped physics layer: numbers, vectors and
// poses in metres, the callbacks the engine implements and the stream the
// cooking writes to. The layer runs on Bullet; none of Bullet shows here.
#include <cmath>
#include <cstdint>

using NxU8 = uint8_t;
using NxU16 = uint16_t;
using NxU32 = uint32_t;
using NxI32 = int32_t;
using NxU64 = uint64_t;
using NxF32 = float;
using NxF64 = double;
using NxReal = float;

constexpr NxU32 NX_PHYSICS_SDK_VERSION = 0x02080100u;
constexpr NxReal NX_MAX_REAL = 3.4028235e38f;
// 20 steps of 0.02 s, the wake counter a woken actor or cloth starts with.
constexpr NxReal NX_SLEEP_INTERVAL = 20.0f * 0.02f;

struct NxVec3 {
    NxReal x = 0, y = 0, z = 0;
    constexpr NxVec3() = default;
    constexpr NxVec3(NxReal ax, NxReal ay, NxReal az) : x(ax), y(ay), z(az) {}
    NxVec3 operator+(const NxVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    NxVec3 operator-(const NxVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    NxVec3 operator-() const { return {-x, -y, -z}; }
    NxVec3 operator*(NxReal s) const { return {x * s, y * s, z * s}; }
    NxVec3& operator+=(const NxVec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    NxReal dot(const NxVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    NxVec3 cross(const NxVec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    NxReal magnitude() const { return std::sqrt(dot(*this)); }
    NxReal normalize() {
        const NxReal m = magnitude();
        if (m > 0) { x /= m; y /= m; z /= m; }
        return m;
    }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    bool operator==(const NxVec3& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct NxQuat {
    NxReal x = 0, y = 0, z = 0, w = 1;
    constexpr NxQuat() = default;
    constexpr NxQuat(NxReal ax, NxReal ay, NxReal az, NxReal aw) : x(ax), y(ay), z(az), w(aw) {}
};

// Row-major: m[row][column]; vectors are columns (M * v).
struct NxMat33 {
    NxReal m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    void id() { *this = NxMat33(); }
    NxVec3 operator*(const NxVec3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    NxMat33 operator*(const NxMat33& o) const {
        NxMat33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
    NxMat33 transposed() const {
        NxMat33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[j][i];
        return r;
    }
    NxVec3 getColumn(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
    void setColumn(int c, const NxVec3& v) { m[0][c] = v.x; m[1][c] = v.y; m[2][c] = v.z; }
    void fromQuat(const NxQuat& q);
    NxQuat toQuat() const;
    // Rotation of angle radians about a unit axis.
    static NxMat33 rotation(const NxVec3& axis, NxReal angle);
};

// A rigid pose: rotation then translation.
struct NxMat34 {
    NxMat33 M;
    NxVec3 t;
    NxMat34() = default;
    NxMat34(const NxMat33& rot, const NxVec3& pos) : M(rot), t(pos) {}
    void id() { M.id(); t = NxVec3(); }
    NxVec3 operator*(const NxVec3& p) const { return M * p + t; }
    NxMat34 operator*(const NxMat34& o) const { return {M * o.M, M * o.t + t}; }
    NxMat34 inverseRT() const {
        const NxMat33 r = M.transposed();
        return {r, -(r * t)};
    }
};

struct NxBounds3 {
    NxVec3 min{NX_MAX_REAL, NX_MAX_REAL, NX_MAX_REAL};
    NxVec3 max{-NX_MAX_REAL, -NX_MAX_REAL, -NX_MAX_REAL};
    void setEmpty() { *this = NxBounds3(); }
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    void set(const NxVec3& lo, const NxVec3& hi) { min = lo; max = hi; }
    void include(const NxVec3& p);
    bool contain(const NxVec3& p) const {
        return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
    }
};

struct NxSphere {
    NxVec3 center;
    NxReal radius = 0;
    NxSphere() = default;
    NxSphere(const NxVec3& c, NxReal r) : center(c), radius(r) {}
};

// An oriented box: centre, half extents along the rotation's columns.
struct NxBox {
    NxVec3 center;
    NxVec3 extents;
    NxMat33 rot;
    NxBox() = default;
    NxBox(const NxVec3& c, const NxVec3& e, const NxMat33& r) : center(c), extents(e), rot(r) {}
};

struct NxSegment {
    NxVec3 p0, p1;
};

struct NxCapsule : NxSegment {
    NxReal radius = 0;
    NxCapsule() = default;
    NxCapsule(const NxVec3& a, const NxVec3& b, NxReal r) : NxSegment{a, b}, radius(r) {}
};

struct NxRay {
    NxVec3 orig;
    NxVec3 dir; // unit length
    NxRay() = default;
    NxRay(const NxVec3& o, const NxVec3& d) : orig(o), dir(d) {}
};

// Four words per shape that the scene's filter equation combines.
struct NxGroupsMask {
    NxU32 bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
};

enum NxFilterOp {
    NX_FILTEROP_AND = 0,
    NX_FILTEROP_OR = 1,
    NX_FILTEROP_XOR = 2,
    NX_FILTEROP_NAND = 3,
    NX_FILTEROP_NOR = 4,
    NX_FILTEROP_NXOR = 5,
    NX_FILTEROP_SWAP_AND = 6,
};

enum NxForceMode {
    NX_FORCE = 0,
    NX_IMPULSE = 1,
    NX_VELOCITY_CHANGE = 2,
    NX_SMOOTH_IMPULSE = 3,
    NX_SMOOTH_VELOCITY_CHANGE = 4,
    NX_ACCELERATION = 5,
};

enum NxErrorCode {
    NXE_NO_ERROR = 0,
    NXE_INVALID_PARAMETER = 1,
    NXE_INVALID_OPERATION = 2,
    NXE_OUT_OF_MEMORY = 3,
    NXE_INTERNAL_ERROR = 4,
    NXE_ASSERTION = 107,
    NXE_DB_INFO = 205,
    NXE_DB_WARNING = 206,
    NXE_DB_PRINT = 208,
};

enum NxAssertResponse { NX_AR_CONTINUE = 0, NX_AR_IGNORE = 1, NX_AR_BREAKPOINT = 2 };

enum NxMemoryType { NX_MEMORY_PERSISTENT = 0, NX_MEMORY_TEMP = 1 };

// The engine's allocator; every byte the layer and Bullet take comes from it.
// Called from the step thread as well as the caller's.
class NxUserAllocator {
public:
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, NxMemoryType type) = 0;
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size, NxMemoryType type) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void check() {}
    virtual ~NxUserAllocator() = default;
};

// The engine's message sink.
class NxUserOutputStream {
public:
    virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
    virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
    virtual ~NxUserOutputStream() = default;
};

// The byte stream cooking writes to and mesh creation reads from (little-endian
// values as laid out in memory). Reads are const: a reader moves a cursor it
// keeps as mutable state.
class NxStream {
public:
    virtual ~NxStream() = default;
    virtual NxU8 readByte() const = 0;
    virtual NxU16 readWord() const = 0;
    virtual NxU32 readDword() const = 0;
    virtual NxF32 readFloat() const = 0;
    virtual NxF64 readDouble() const = 0;
    virtual void readBuffer(void* buffer, NxU32 size) const = 0;
    virtual NxStream& storeByte(NxU8 b) = 0;
    virtual NxStream& storeWord(NxU16 w) = 0;
    virtual NxStream& storeDword(NxU32 d) = 0;
    virtual NxStream& storeFloat(NxF32 f) = 0;
    virtual NxStream& storeDouble(NxF64 f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;
    // A bounded reader tells how many bytes are left and whether a read ran
    // past its end, so mesh creation never trusts counts read from the bytes.
    virtual NxU32 remainingBytes() const { return 0xFFFFFFFFu; }
    virtual bool readFailed() const { return false; }
};

// Reports of many entities at once (sweep hits, overlapped shapes); answer
// false to stop the query.
template <class T>
class NxUserEntityReport {
public:
    virtual bool onEvent(NxU32 count, T* entities) = 0;
    virtual ~NxUserEntityReport() = default;
};
