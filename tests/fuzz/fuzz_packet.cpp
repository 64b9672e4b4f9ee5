// Data packets as they come from outside, in JSON (first byte even) or CBOR (odd): refused with a
// DataError or read whole; what is read passes through the server's packet check, and written and read
// again it is the same packet.
#include "fuzz_support.h"

#include "server/rpc/packetcheck.h"

#include <data/datapacket.h>
#include <data/errors.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orefuzz::application();
    if (size == 0) return 0;
    const bool cbor = data[0] & 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    ore::data::DataPacket packet;
    try {
        packet = cbor ? ore::data::DataPacket::fromCborBytes(bytes) : ore::data::DataPacket::fromJson(bytes);
    } catch (const ore::Error&) {
        return 0;
    }
    (void)ore::server::checkPacket(packet, ore::server::PacketLimits{});
    try {
        if (!(ore::data::DataPacket::fromJson(packet.toJson()) == packet)) orefuzz::broken();
        if (!(ore::data::DataPacket::fromCborBytes(packet.toCborBytes()) == packet)) orefuzz::broken();
    } catch (const ore::Error&) {
        orefuzz::broken();  // what was read must be readable again once written
    }
    return 0;
}
