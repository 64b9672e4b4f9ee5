#pragma once

// JSON read with simdjson's On-Demand parser: a message and the packets in it in one pass, UTF-8 and
// structure checked by simdjson. For the wire's envelopes, which link simdjson themselves.

#include "dataexport.h"
#include "datapacket.h"

#include <simdjson.h>
#include <QByteArrayView>
#include <functional>

namespace ore::data::json {

// fn(document) over `text`, on the thread's parser; the whole text must be one value. simdjson's
// refusals, and text after the value, come out as DataError.
ORE_DATA_EXPORT void read(QByteArrayView text, const std::function<void(simdjson::ondemand::document&)>& fn);
// The packet object at v, inside the text that read() is reading, decoded in place. Throws DataError.
ORE_DATA_EXPORT DataPacket packet(simdjson::ondemand::value v);

}  // namespace ore::data::json
