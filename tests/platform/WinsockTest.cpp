// System error numbers mapped to the Winsock codes the messages name.

#include "platform/Winsock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace {

TEST(WinsockCodes, ErrnoBecomesTheWinsockCodeOfTheSameMeaning) {
    const std::pair<int, int> cases[] = {
        {ECONNRESET, 10054},   {EADDRINUSE, 10048},   {EAGAIN, 10035},        {EINPROGRESS, 10035},
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},    {ENOTSOCK, 10038},      {EINTR, 10004},
        {EPIPE, 10054},        {EHOSTUNREACH, 10065}, {EADDRNOTAVAIL, 10049}, {0, 0},
    };
    for (const auto &[error, code] : cases)
        EXPECT_EQ(winsockCodeFromErrno(error), code) << error;
    // An errno without a counterpart gets a code of its own, beyond the Winsock codes.
    EXPECT_EQ(winsockCodeFromErrno(EDEADLK), 20000 + EDEADLK);
}

} // namespace
