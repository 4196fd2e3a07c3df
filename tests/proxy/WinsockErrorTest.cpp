// The Winsock error texts of the messages.

#include "platform/Winsock.h"
#include "proxy/MidpointServer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct TextCase {
    int code;
    const char *text;
};

TEST(WinsockErrorText, GivesTheTextOfEveryKindOfCode) {
    // Beside the codes that have a text, the gaps before, between and after the listed ranges
    // (10001, 10072, 11005) and a negative code all give "Unknown Error.".
    const TextCase cases[] = {
        {0, "WSABASEERR, [0] No Error"},
        {10004, "WSAEINTR, [10004] Interrupted system call"},
        {10035, "WSAEWOULDBLOCK, [10035] Operation would block"},
        {10048, "WSAEADDRINUSE, [10048] Address already in use"},
        {10054, "WSAECONNRESET, [10054] Connection reset by peer"},
        {10071, "WSAEREMOTE, [10071] Too many levels of remote in path"},
        {10093, "WSANOTINITIALISED, [10093] Successful WSASTARTUP not yet performed"},
        {11004, "WSANO_DATA, [11004] Valid name, no data record of requested"},
        {10001, "Unknown Error."},
        {10072, "Unknown Error."},
        {11005, "Unknown Error."},
        {-1, "Unknown Error."},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(winsockErrorText(c.code), c.text) << c.code;
}

TEST(WinsockErrorText, CoversTheWholeTable) {
    int listed = 0;
    // Every code below 12000 that has a text must carry its own number in brackets. A row shifted
    // against its code fails here.
    for (int code = 0; code < 12'000; ++code) {
        const std::string_view text = winsockErrorText(code);
        if (text == "Unknown Error.") continue;
        ++listed;
        EXPECT_NE(text.find("[" + std::to_string(code) + "]"), std::string_view::npos) << text;
    }
    // 0, 10004 ... 10071 as listed, 10091 to 10093 and 11001 to 11004.
    EXPECT_EQ(listed, 51);
}

TEST(WinsockErrorText, AnErrnoWithoutAWinsockCodeReadsAsUnknown) {
    // Whatever code winsockCodeFromErrno gives for an errno with no Winsock match, its text must
    // be the unknown one.
    EXPECT_STREQ(winsockErrorText(winsockCodeFromErrno(EDEADLK)), "Unknown Error.");
}

} // namespace
