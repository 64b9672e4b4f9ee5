// Data packets as they come from outside, in JSON (first byte even) or CBOR (odd): refused with a
// DataError or read whole; what is read passes through the server's packet check, and written and read
// again it is the same packet.
#include "fuzz_support.h"

#include "server/rpc/packetcheck.h"

#include <data/datapacket.h>
#include <data/errors.h>

namespace {

// As the server reads a CBOR request: in place, each cell straight into its column.
bool readCbor(QByteArrayView bytes, ore::data::DataPacket* packet) {
    *packet = ore::data::DataPacket::fromCborBytes(bytes);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orefuzz::application();
    if (size == 0) return 0;
    const bool cbor = data[0] & 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    ore::data::DataPacket packet;
    try {
        if (!cbor)
            packet = ore::data::DataPacket::fromJson(bytes);
        else if (!readCbor(bytes, &packet))
            return 0;
    } catch (const ore::Error&) {
        return 0;
    }
    (void)ore::server::checkPacket(packet, ore::server::PacketLimits{});
    try {
        if (!(ore::data::DataPacket::fromJson(packet.toJson()) == packet)) orefuzz::broken();
        ore::data::DataPacket again;
        if (!readCbor(packet.toCborBytes(), &again) || !(again == packet)) orefuzz::broken();
    } catch (const ore::Error&) {
        orefuzz::broken();  // what was read must be readable again once written
    }
    return 0;
}
