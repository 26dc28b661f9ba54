#pragma once
// CullingOctree: the culling groups of units sorted into the leaves of an
// octree, so that a query tests a region's box before the groups inside it.
// Every built node owns a culling group whose nested set holds its children's
// groups (or, in a leaf, the units' groups); the root's group sits in the
// manager's default set. Scripts hand it units and build it once.
#include "culling/culling_set.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/script/binding/script_reference.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class CullingManager;
class Unit;

namespace culling_manager {
class Group;
}

class CullingOctree : public kvl::ScriptReference<CullingOctree> {
public:
    static constexpr uint32_t TYPE_ID = 0xB6A9D6FB;
    static constexpr const char* TYPE_NAME = "CullingOctree";
    // A node splits above this many entries when its diagonal is longer
    // than SPLIT_DIAGONAL (centimetres).
    static constexpr size_t LEAF_ENTRIES = 100;
    static constexpr float SPLIT_DIAGONAL = 6000.0f;

    // A box is empty while any maximum is below its minimum.
    struct Box {
        kvl::Vector3 max{-1.0f, -1.0f, -1.0f};
        kvl::Vector3 min{1.0f, 1.0f, 1.0f};

        bool empty() const { return max.x < min.x || max.y < min.y || max.z < min.z; }
        void grow(const Box& other);
        void grow(const kvl::Vector3& point) { grow(Box{point, point}); }
        kvl::Vector3 centre() const {
            return {(max.x + min.x) / 2.0f, (max.y + min.y) / 2.0f, (max.z + min.z) / 2.0f};
        }
        bool contains(const kvl::Vector3& p) const {
            return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
        }
    };

    // One unit group to place.
    struct Entry {
        Box box;
        culling_manager::Group* group = nullptr;
    };

    // A node is never drawn: it is the owner of a culling group.
    class Node : public kvl::RenderableObject3D {
    public:
        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        // Before the tree goes: the live units' groups still in a leaf's
        // set move to the manager's default set, so that none is left in a
        // destroyed set. The node's destruction then takes the children,
        // the node's group and its set.
        void release_unit_groups(const std::unordered_set<const culling_manager::Group*>& live_groups);
        ~Node() override;

        void build(const std::vector<Entry>& entries, CullingManager& manager, culling_manager::CullingSet* parent_set);
        void split();

        const kvl::BoundingVolume& bounding_volume() const override { return _bounds; }
        const Box& box() const { return _box; }
        culling_manager::Group* group() const { return _group.get(); }
        Node* child(size_t i) const { return _children[i].get(); }
        const std::vector<Entry>& entries() const { return _entries; }
        culling_manager::CullingSet& nested_set() { return _nested_set; }
        void grow(const Box& box) { _box.grow(box); }

    private:
        void finish(CullingManager& manager, culling_manager::CullingSet* parent_set);

        culling_manager::CullingSet _nested_set;
        kvl::BoundingVolume _bounds;
        Box _box;
        std::unique_ptr<culling_manager::Group> _group;
        std::array<std::unique_ptr<Node>, 8> _children;
        std::vector<Entry> _entries;
        CullingManager* _manager = nullptr;
    };

    explicit CullingOctree(CullingManager& manager);
    CullingOctree(const CullingOctree&) = delete;
    CullingOctree& operator=(const CullingOctree&) = delete;
    ~CullingOctree() override;

    static void register_script_methods(kvl::script::ClassBinding<CullingOctree>& binding);

    // One entry per culling group of the unit's scene model.
    void add_unit(const Unit& unit);
    // The group's box: the world boxes of its members with a valid box.
    void add_group(culling_manager::Group* group);
    // A new tree from the entries, which are then emptied.
    void build_tree();
    // Deletes the tree; the scene calls it before clearing its manager.
    void clear();

    Node* root() const { return _root.get(); }
    CullingManager& manager() const { return *_manager; }
    const std::vector<Entry>& entries() const { return _entries; }

private:
    void delete_root();

    std::unique_ptr<Node> _root;
    CullingManager* _manager;
    std::vector<Entry> _entries;
};
