// What the helper with administrator rights makes of any bytes on its
// pipe, and the wizard of any reply: a payload is taken or refused, never
// read past its end nor held beyond its bounds. Checked: a payload taken
// is encoded again into one that reads back the same, and any stream of
// frames splits into whole frames without reading past a bound.
#include "fuzz_text.h"
#include "helper_protocol.h"

#include <cstddef>
#include <cstdint>

using namespace taltrove::installer::helper;
using taltrove::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Decoded decoded = decode(bytes);
    if (decoded.message) {
        const QByteArray frame = encode(*decoded.message);
        QByteArray buffer = frame;
        const Frame taken = takeFrame(buffer, MaxRequestBytes);
        require(taken.status == Frame::Status::Whole && buffer.isEmpty(), "an encoded message is one whole frame",
                QString::fromLatin1(bytes.toHex()));
        const Decoded again = decode(taken.payload);
        require(again.message.has_value(), "an encoded message reads back", QString::fromLatin1(bytes.toHex()),
                again.error);
        require(again.message && encode(*again.message) == frame, "a message reads back the same",
                QString::fromLatin1(bytes.toHex()));
    } else {
        require(!decoded.error.isEmpty(), "a refusal says why", QString::fromLatin1(bytes.toHex()));
    }

    // The same bytes as a stream of reply frames.
    QByteArray stream = bytes;
    for (;;) {
        const Frame frame = takeFrame(stream, MaxReplyBytes);
        if (frame.status != Frame::Status::Whole)
            break;
        require(frame.payload.size() <= qsizetype(MaxReplyBytes), "a frame within its bound",
                QString::fromLatin1(bytes.toHex()));
        decode(frame.payload);
    }
    return 0;
}
