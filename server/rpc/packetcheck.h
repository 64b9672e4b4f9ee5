#pragma once

#include <data/datapacket.h>

#include <QString>

namespace ore::server {

struct PacketLimits {
    int maxRows = 500000;
    int maxFields = 256;
    int maxStringSize = 8192;  // declared size of a string field, in characters
};

// Checks a packet that came from outside before any method sees it: field names of letters, digits and
// '_', no field twice, declared string sizes within the limit, every text within its field's size,
// finite numbers, and at most maxRows rows and log entries. Returns the Portuguese reason of the
// first fault, empty when the packet is sound.
QString checkPacket(const ore::data::DataPacket& packet, const PacketLimits& limits);

}  // namespace ore::server
