// The guard's answer to a stranger's datagram: any bytes give either nothing or
// one well-formed "403 Forbidden" no larger than what came in, never for an ACK
// or a response, and never an answer to the answer.
#include "sipguard/ForbiddenReply.h"

#include "tests/fuzz/FuzzFolder.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QByteArray> reply = ForbiddenReply::build(datagram, "f00d");
    if (!reply)
        return 0;
    FUZZ_CHECK(reply->size() <= datagram.size());
    FUZZ_CHECK(datagram.size() <= ForbiddenReply::MaxRequest);
    FUZZ_CHECK(!datagram.startsWith("ACK ") && !datagram.startsWith("SIP/"));
    FUZZ_CHECK(reply->startsWith("SIP/2.0 403 Forbidden\r\nVia: "));
    FUZZ_CHECK(reply->endsWith("\r\nContent-Length: 0\r\n\r\n"));
    // Every line ends in CRLF, and nothing but the line ends is a control character.
    const QByteArray head = reply->chopped(2);
    for (qsizetype i = 0; i < head.size(); ++i) {
        const auto c = static_cast<unsigned char>(head.at(i));
        if (c == '\r')
            FUZZ_CHECK(i + 1 < head.size() && head.at(i + 1) == '\n');
        else if (c == '\n')
            FUZZ_CHECK(i > 0 && head.at(i - 1) == '\r');
        else
            FUZZ_CHECK(c >= 0x20 || c == '\t');
        FUZZ_CHECK(c != 0x7f);
    }
    FUZZ_CHECK(head.contains("\r\nFrom: ") && head.contains("\r\nTo: ") && head.contains("\r\nCall-ID: ")
               && head.contains("\r\nCSeq: "));
    FUZZ_CHECK(!ForbiddenReply::build(*reply, "f00d"));
    return 0;
}
