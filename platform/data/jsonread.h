#pragma once

// JSON of the wire's envelopes (which link simdjson themselves) as the packets' own: read with
// simdjson's On-Demand parser, a message and the packets in it in one pass, UTF-8 and structure checked
// by simdjson; texts written by the packet writer.

#include "dataexport.h"
#include "datapacket.h"

#include <simdjson.h>
#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <functional>

namespace ore::data::json {

// fn(document) over `text`, on the thread's parser; the whole text must be one value. simdjson's
// refusals, and text after the value, come out as DataError.
ORE_DATA_EXPORT void read(QByteArrayView text, const std::function<void(simdjson::ondemand::document&)>& fn);
// The packet object at v, inside the text that read() is reading, decoded in place. Throws DataError.
ORE_DATA_EXPORT DataPacket packet(simdjson::ondemand::value v);

// A JSON string of text, escaped as packets write theirs.
ORE_DATA_EXPORT void appendString(QByteArray& out, QStringView text);

}  // namespace ore::data::json
