// FTN node addresses (zone:net/node[.point][@domain]) and where a
// BinkleyTerm-style outbound keeps the flow file of a node.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct FtnAddress {
    int zone = 0;
    int net = 0;
    int node = 0;
    int point = 0;
    /// Lower-case letters, digits, '-' and '_', at most 8; may be empty.
    std::string domain;

    /// Same zone, net, node and point; a domain that only one side names
    /// does not count against it.
    bool same_node(const FtnAddress& other) const;
};

/// Parses "21:1/100", "21:1/100.5" or "21:1/100@fsxnet". Zone 1..32767, net
/// and node 0..32767, point 0..32767; nothing else may surround the address.
std::optional<FtnAddress> parse_ftn_address(std::string_view text);

/// The address written as parse_ftn_address reads it (a point only when it is
/// not 0, the domain only when there is one).
std::string format_ftn_address(const FtnAddress& address);

/// Net and node as eight lower-case hex digits ("0001006a"): the base name of
/// the node's flow file.
std::string node_hex(const FtnAddress& address);

/// Zone, net, node and point as sixteen hex digits: a name for one node that
/// no other address shares.
std::string full_hex(const FtnAddress& address);
