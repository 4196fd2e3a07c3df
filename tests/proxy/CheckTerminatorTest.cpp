// The end-of-reply automaton, fed byte by byte and split at every byte, and the relay's
// upper-case copy of a command.

#include "platform/Winsock.h"
#include "proxy/MidpointServer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// One transition of the automaton: the byte fed, whether the reply is multi-line, and the state
// before and after the call.
struct StepCase {
    const char *name;
    char byte;
    bool multiLine;
    int before;
    int after;
    friend void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }
};

// Every row of both transition tables.
const StepCase kSteps[] = {
    {"ml_cr_after_dot", '\r', true, 3, 4},  {"ml_cr_from_0", '\r', true, 0, 1},
    {"ml_cr_from_1", '\r', true, 1, 1},     {"ml_cr_from_2", '\r', true, 2, 1},
    {"ml_cr_from_4", '\r', true, 4, 1},     {"ml_cr_from_5", '\r', true, 5, 1},
    {"ml_lf_after_cr", '\n', true, 1, 2},   {"ml_lf_ends", '\n', true, 4, 5},
    {"ml_lf_from_0", '\n', true, 0, 0},     {"ml_lf_from_2", '\n', true, 2, 0},
    {"ml_lf_from_3", '\n', true, 3, 0},     {"ml_lf_from_5", '\n', true, 5, 0},
    {"ml_dot_line_start", '.', true, 2, 3}, {"ml_dot_from_0", '.', true, 0, 0},
    {"ml_dot_from_1", '.', true, 1, 0},     {"ml_dot_doubled", '.', true, 3, 0},
    {"ml_dot_from_4", '.', true, 4, 0},     {"ml_dot_from_5", '.', true, 5, 0},
    {"ml_other_from_3", 'x', true, 3, 0},   {"ml_other_from_2", 'x', true, 2, 0},
    {"sl_cr", '\r', false, 0, 1},           {"sl_cr_again", '\r', false, 1, 1},
    {"sl_lf_ends", '\n', false, 1, 2},      {"sl_lf_from_0", '\n', false, 0, 0},
    {"sl_lf_from_2", '\n', false, 2, 0},    {"sl_other", 'x', false, 1, 0},
};

class TerminatorStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(TerminatorStep, FollowsTheTable) {
    const StepCase &c = GetParam();
    bool statusLine = true;
    int state = c.before;
    const int result = CMidPointServer::checkTerminator(c.byte, c.multiLine, statusLine, state);
    EXPECT_EQ(state, c.after);
    // checkTerminator returns 0 only on the step into the final state, which is 5 after CR LF . CR
    // LF for multi-line replies and 2 after CR LF for single-line ones; every other step returns
    // 1. For example, ml_lf_ends goes from 4 to 5 and returns 0.
    EXPECT_EQ(result, c.after == (c.multiLine ? 5 : 2) ? 0 : 1);
    // Only a multi-line step into state 2 ends the status line.
    EXPECT_EQ(statusLine, !(c.multiLine && c.after == 2));
}

INSTANTIATE_TEST_SUITE_P(Automaton, TerminatorStep, ::testing::ValuesIn(kSteps),
                         [](const auto &info) { return std::string(info.param.name); });

/// Feeds the bytes one by one with the state carried over; returns how many were consumed
/// when the reply completed, or 0 when it did not, and the status line's length.
std::pair<std::size_t, std::size_t> feed(std::string_view wire, bool multiLine) {
    // statusLength is counted before each call, so it includes the byte that clears statusLine.
    // For "+OK\r\n.\r\n" it counts + O K CR LF, giving 5, because that LF moves the state to 2.
    bool statusLine = true;
    int state = 0;
    std::size_t statusLength = 0;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (statusLine) ++statusLength;
        if (CMidPointServer::checkTerminator(wire[i], multiLine, statusLine, state) == 0)
            return {i + 1, statusLength};
    }
    // No step returned 0, so the bytes held no full terminator.
    return {0, statusLength};
}

struct ReplyEndCase {
    const char *name;
    std::string_view wire;
    bool multiLine;
    std::size_t endsAfter; ///< 0: not complete
    std::size_t statusLength;
    friend void PrintTo(const ReplyEndCase &c, std::ostream *os) { *os << c.name; }
};

// In dot_stuffed_line_goes_on, a dot at line start goes to state 3 and a second dot drops back to
// 0, so "..x" goes on. In bare_lf_does_not_end, an LF without a CR keeps state 0, so the status
// line never ends and all 6 bytes are counted. In single_line_cr_cr_lf, a CR in state 1 stays in
// 1, so the LF still ends the reply.
const ReplyEndCase kReplyEnds[] = {
    {"empty_multi_line", "+OK\r\n.\r\n", true, 8, 5},
    {"body_then_end", "+OK\r\nline\r\n.\r\nextra", true, 14, 5},
    {"dot_stuffed_line_goes_on", "+OK\r\n..x\r\n.\r\n", true, 13, 5},
    {"lone_dot_in_text_goes_on", "+OK\r\na.\r\nb\r\n.\r\n", true, 15, 5},
    {"bare_lf_does_not_end", "+OK\n.\n", true, 0, 6},
    {"dot_cr_without_lf", "+OK\r\n.\rx", true, 0, 5},
    {"single_line", "+OK 2 320\r\nrest", false, 11, 15},
    {"single_line_cr_cr_lf", "+OK\r\r\n", false, 6, 6},
    {"single_line_incomplete", "+OK 2 320\r", false, 0, 10},
};

class ReplyEnd : public ::testing::TestWithParam<ReplyEndCase> {};

TEST_P(ReplyEnd, IsFoundAtTheRightByte) {
    const ReplyEndCase &c = GetParam();
    const auto [endsAfter, statusLength] = feed(c.wire, c.multiLine);
    EXPECT_EQ(endsAfter, c.endsAfter);
    // The expected status length is checked only for multi-line cases.
    if (c.multiLine) {
        EXPECT_EQ(statusLength, c.statusLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Automaton, ReplyEnd, ::testing::ValuesIn(kReplyEnds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Automaton, StateCarriedOverEverySplitGivesTheSameEnd) {
    const std::string_view wire = "+OK\r\nline\r\n..dot\r\n.\r\n";
    // Every cut from 0 to the full length is tried, which includes an empty first part and an
    // empty second part. state and statusLine are carried across the two parts as one connection
    // would carry them between reads.
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        SCOPED_TRACE(cut);
        bool statusLine = true;
        int state = 0;
        std::size_t endedAt = 0;
        for (const std::string_view part : {wire.substr(0, cut), wire.substr(cut)}) {
            for (char c : part) {
                ++endedAt;
                if (CMidPointServer::checkTerminator(c, true, statusLine, state) == 0) break;
            }
        }
        EXPECT_EQ(state, 5);
        // The terminator is the last five bytes, so only a state lost at the cut could make the
        // count differ from the full length.
        EXPECT_EQ(endedAt, wire.size());
    }
}

TEST(ToUpperCopy, CapitalisesOnlyAsciiLettersAndCopiesTheNul) {
    // '@' and '`' sit just before the upper-case and lower-case letters in ASCII and '{' just
    // after 'z', so they test the range edges; the byte above 127 must pass through unchanged.
    const char source[] = "retr 5 \xe4x-z{}@`\r\n";
    // One byte longer than the source and filled with '#': if that last byte is still '#', the
    // copy stopped after the NUL.
    char destination[sizeof source + 1];
    std::memset(destination, '#', sizeof destination);
    toUpperCopy(source, destination);
    EXPECT_STREQ(destination, "RETR 5 \xe4X-Z{}@`\r\n");
    EXPECT_EQ(destination[sizeof source], '#');
}

} // namespace
