#pragma once
// The handshake that opens reliable and ordered traffic: a sender asks until
// the datagram with its request is acknowledged; a receiver that was not
// asked refuses what arrives.
#include "network/session_packets.h"

class WantsToSendOrderedPacket : public EmptyPacket<22, unreliable, true> {
public:
    void print(std::ostream& out) const override { out << "[WantsToSendOrderedPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;
    void on_delivered(Connection& connection, uint16_t datagram) override;
};

class CannotReceiveOrderedPacket : public EmptyPacket<23, reliable, false> {
public:
    void print(std::ostream& out) const override { out << "[CannotReceiveOrderedPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};
