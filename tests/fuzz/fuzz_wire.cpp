// The wire's value reader in JSON, and the CBOR reader's skipping: malformed input is refused as a
// whole, and what it reads it writes back so that reading that again gives the same text. The first byte
// chooses the kind expected.
#include <rpc/rpcwire.h>
#include "fuzz_support.h"

#include <data/cbor.h>
#include <data/errors.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orefuzz::application();
    if (size == 0) return 0;
    using ore::rpc::Hint;
    static const Hint hints[] = {Hint::Any, Hint::DateTime, Hint::Text, Hint::Packet};
    const Hint hint = hints[data[0] % 4];
    const QByteArrayView text(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    bool skipped = false;
    try {
        ore::rpc::JsonReader reader(text);
        reader.skipValue();
        skipped = reader.atEnd();
    } catch (const ore::rpc::WireError&) {
    }
    try {
        const QVariant value = ore::rpc::decodeJsonValue(text, hint);
        if (!skipped) orefuzz::broken();  // reading may refuse more than skipping, never less
        QByteArray once;
        ore::rpc::appendJsonValue(once, value);
        QByteArray twice;
        ore::rpc::appendJsonValue(twice, ore::rpc::decodeJsonValue(once, Hint::Any));
        if (hint != Hint::DateTime && once != twice) orefuzz::broken();
    } catch (const ore::rpc::WireError&) {
    } catch (const ore::Error&) {
    }
    // CBOR as the server skips what it does not read: checked whole, nesting bounded, nothing built.
    try {
        ore::data::CborReader reader(text);
        reader.skip();
    } catch (const ore::Error&) {
    }
    return 0;
}
