// The DNS client's judgement of a name server's answer to a block-list query. The first byte
// of an input is the length of the query that was sent (the question the answer repeats); the
// rest is the datagram as received, of which the client keeps at most its buffer's 512 bytes.
// The datagram is also matched against a query as the client sends it.

#include "fuzz/support/FuzzTarget.h"
#include "rating/DNSClient.h"

#include <string>
#include <vector>

namespace {

/// The client's first query: 127.0.0.2 in block list 1, ID 0x0002.
const std::vector<std::uint8_t> &sentQuery() {
    static const std::vector<std::uint8_t> query = [] {
        CDNSClient client;
        const int length = client.buildQuery(CDNSClient::reverseAddress("127.0.0.2") +
                                             std::string(DNSBL_ZONE1_SUFFIX));
        const auto &buf = client.getQueryBuf();
        return std::vector<std::uint8_t>(buf.begin(), buf.begin() + length);
    }();
    return query;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(std::span(data, size));
    const std::size_t queryLength = input.u8();
    const auto datagram = input.take(CDNSClient::kBufferSize);

    const auto &query = sentQuery();
    if (CDNSClient::answersQuery(datagram, query))
        fuzzCheck(datagram.size() >= query.size() && datagram[0] == 0 && datagram[1] == 2,
                  "an answer carries the query's ID and its whole question");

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
