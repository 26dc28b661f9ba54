#pragma once
// Clips textured triangles against one bound of one texture coordinate
// (axis 0 u, 1 v; side 0 keeps values above 0, side 1 keeps values below 1),
// passing zero, one or two triangles on at once. Emitted corners keep the
// input's winding; a corner exactly on the bound counts as outside.
#include "decals/decal_triangles.h"
#include "korvelx/collections/collector.h"

template <int AXIS, int SIDE>
class PointCutter : public kvl::Filter<DecalTexturedTriangle, DecalTexturedTriangle> {
    static_assert((AXIS == 0 || AXIS == 1) && (SIDE == 0 || SIDE == 1));

public:
    explicit PointCutter(kvl::Collector<DecalTexturedTriangle>* next = nullptr)
        : kvl::Filter<DecalTexturedTriangle, DecalTexturedTriangle>(next) {}

    void collect(DecalTexturedTriangle& triangle) override {
        const DecalTexturedVertex* q = triangle.v;
        const bool in[3] = {inside(q[0]), inside(q[1]), inside(q[2])};
        const int i = in[0] ? 0 : in[1] ? 1 : in[2] ? 2 : -1;
        if (i < 0)
            return;
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        if (in[j] && in[k]) {
            emit(triangle);
        } else if (in[j]) {
            const DecalTexturedVertex xik = crossing(q[i], q[k]);
            const DecalTexturedVertex xjk = crossing(q[j], q[k]);
            pass(i, q[i], q[j], xik);
            pass(i, xjk, xik, q[j]);
        } else if (in[k]) {
            const DecalTexturedVertex xij = crossing(q[i], q[j]);
            const DecalTexturedVertex xkj = crossing(q[k], q[j]);
            pass(i, q[i], xij, q[k]);
            pass(i, xkj, q[k], xij);
        } else {
            pass(i, q[i], crossing(q[i], q[j]), crossing(q[i], q[k]));
        }
    }

private:
    static float coordinate(const DecalTexturedVertex& vertex) { return vertex.uvw[AXIS]; }
    static bool inside(const DecalTexturedVertex& vertex) {
        return SIDE == 0 ? coordinate(vertex) > 0.0f : coordinate(vertex) < 1.0f;
    }

    // Where the edge from an inside corner a to an outside corner b meets the bound.
    static DecalTexturedVertex crossing(const DecalTexturedVertex& a, const DecalTexturedVertex& b) {
        const float ca = coordinate(a);
        const float cb = coordinate(b);
        const float t = (SIDE == 0 ? ca : ca - 1.0f) / (ca - cb);
        DecalTexturedVertex x{a.position * (1.0f - t) + b.position * t, a.uvw * (1.0f - t) + b.uvw * t};
        // Exactly on the bound: rounding must not leave it a hair outside.
        x.uvw[AXIS] = SIDE == 0 ? 0.0f : 1.0f;
        return x;
    }

    // Writes the three corners at the slots of i, j and k, keeping the winding.
    void pass(int i, const DecalTexturedVertex& a, const DecalTexturedVertex& b, const DecalTexturedVertex& c) {
        DecalTexturedTriangle out;
        out.v[i] = a;
        out.v[(i + 1) % 3] = b;
        out.v[(i + 2) % 3] = c;
        emit(out);
    }
};
