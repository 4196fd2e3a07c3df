// The DNS client's judgement of a name server's answer to a block-list query. The first byte
// of an input is the length of the query that was sent (the question the answer repeats); the
// rest is the datagram as received, of which the client keeps at most its buffer's 512 bytes.

#include "fuzz/support/FuzzTarget.h"
#include "rating/DNSClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(std::span(data, size));
    const std::size_t queryLength = input.u8();
    const auto datagram = input.take(CDNSClient::kBufferSize);

    const int result = CDNSClient::judgeResponse(datagram, queryLength);
    fuzzCheck(result >= -1 && result <= 255, "the result is -1, 0 or a last octet");
    if (datagram.size() < 4) {
        fuzzCheck(result == -1, "a datagram without a header is no answer");
        return 0;
    }
    const int code = datagram[3] & 0x0F;
    if (code == 3) fuzzCheck(result == 0, "a name error means not listed");
    if (code != 0 && code != 3) fuzzCheck(result == -1, "another error code is no answer");
    return 0;
}
