#include "navigation/navgraph.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

void NavGraph::add_link(const kvl::Vector3& a, const kvl::Vector3& b) {
    const kvl::Vector3 pa = graph_point(a);
    const kvl::Vector3 pb = graph_point(b);
    // Both lookups come first: the same point twice makes two nodes there.
    const int32_t found_a = find_node(pa);
    const int32_t found_b = find_node(pb);
    const uint32_t ia = found_a >= 0 ? static_cast<uint32_t>(found_a) : create_node(NAV_MANUAL, pa);
    const uint32_t ib = found_b >= 0 ? static_cast<uint32_t>(found_b) : create_node(NAV_MANUAL, pb);
    const bool room = ia == ib ? _nodes[ia].link_count + 2u <= NavNode::MAX_LINKS
                               : !_nodes[ia].full() && !_nodes[ib].full();
    if (!room) {
        kvl::log_wrn << "[NavGraph] Cannot add link -- reached maximum node link count "
                     << static_cast<int>(NavNode::MAX_LINKS) << std::endl;
        return;
    }
    link_nodes(ia, ib);
}

bool NavGraph::find_pair(const kvl::Vector3& a, const kvl::Vector3& b, const char* what, uint32_t& ia,
                         uint32_t& ib) const {
    const int32_t found_a = find_node(graph_point(a));
    const int32_t found_b = find_node(graph_point(b));
    if (found_a < 0 || found_b < 0) {
        kvl::log_err << "[NavGraph] " << what << a << "->" << b << " -- link not found." << std::endl;
        return false;
    }
    ia = static_cast<uint32_t>(found_a);
    ib = static_cast<uint32_t>(found_b);
    return true;
}

void NavGraph::remove_link(const kvl::Vector3& a, const kvl::Vector3& b) {
    uint32_t ia = 0, ib = 0;
    if (!find_pair(a, b, "Cannot remove link ", ia, ib))
        return;
    _nodes[ia].remove_link(ib);
    _nodes[ib].remove_link(ia);
}

void NavGraph::set_one_way(const kvl::Vector3& a, const kvl::Vector3& b) {
    uint32_t ia = 0, ib = 0;
    if (!find_pair(a, b, "Cannot set one way link ", ia, ib))
        return;
    _nodes[ia].clear_link_flags(ib, NAV_LINK_ONE_WAY);
    _nodes[ib].set_link_flags(ia, NAV_LINK_ONE_WAY);
}

void NavGraph::remove_node(const kvl::Vector3& p) {
    if (!local_mode())
        kvl::throw_check_failure("navigation", 401, "local_mode()", "remove_node can only be called in local mode");
    const int32_t found = find_node(graph_point(p));
    if (found < 0) {
        kvl::log_err << "[NavGraph] Cannot remove node " << p << " -- node not found." << std::endl;
        return;
    }
    remove_node_at(static_cast<uint32_t>(found));
}

void NavGraph::remove_nodes_of_type(uint8_t type) {
    for (uint32_t i = 0; i < _nodes.size(); ++i)
        if (_nodes[i].type == type)
            remove_node_at(i);
    compress();
}

void NavGraph::clear_manual() { remove_nodes_of_type(NAV_MANUAL); }

void NavGraph::clear_static() { remove_nodes_of_type(NAV_STATIC); }
