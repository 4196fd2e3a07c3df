// The port numbers that tests reserve: never one number twice while it is held, in one process
// or in two, given back when the holder dies, and only numbers that can be bound and that no
// bind to port 0 can be given.

#include "tests/support/LoopbackPort.h"
#include "platform/Socket.h"
#include "platform/UdpSocket.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Why reserving from `low` to `high` with the locks in `folder` fails ("" when it succeeds).
std::string refusal(std::uint16_t low, std::uint16_t high, const std::filesystem::path &folder) {
    try {
        const ReservedPort port(low, high, folder);
        return "";
    } catch (const std::runtime_error &e) {
        return e.what();
    }
}

std::pair<std::uint32_t, std::uint32_t> ephemeralRange() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    std::uint32_t low = 0, high = 0;
    in >> low >> high;
    return {low, high};
}

TEST(ReservedPort, ReservationsInOneProcessGetNumbersOfTheirOwnThatCanBeBound) {
    const auto [ephemeralLow, ephemeralHigh] = ephemeralRange();
    ASSERT_LT(ephemeralLow, ephemeralHigh);
    const ReservedPort first, second, third;
    std::set<std::uint16_t> numbers;
    for (const ReservedPort *port : {&first, &second, &third}) {
        const std::uint16_t n = port->number();
        SCOPED_TRACE(n);
        numbers.insert(n);
        EXPECT_GE(n, ReservedPort::kLowest);
        EXPECT_LE(n, ReservedPort::kHighest);
        EXPECT_TRUE(n < ephemeralLow || n > ephemeralHigh) << "bind(0) could be given it";
        Socket tcp = Socket::createTcp();
        EXPECT_TRUE(tcp.bind({kLoopbackIp, n}) && tcp.listen(1));
        UdpSocket udp;
        EXPECT_TRUE(udp.bind(loopbackAddress(n)));
    }
    EXPECT_EQ(numbers.size(), 3u);
}

/// A child process that reserves `number` with its locks in `folder` and then waits to be
/// killed; the destructor kills it if the test has not.
class ReservingChild {
public:
    ReservingChild(std::uint16_t number, const std::filesystem::path &folder) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) holdUntilKilled(number, folder, ends[1]);
        ::close(ends[1]);
        char said = 0;
        m_reserved = m_pid > 0 && ::read(ends[0], &said, 1) == 1 && said == '1';
        ::close(ends[0]);
    }
    ~ReservingChild() { kill(); }
    ReservingChild(const ReservingChild &) = delete;
    ReservingChild &operator=(const ReservingChild &) = delete;

    bool reserved() const { return m_reserved; }
    /// Ends the child as a crash would: no destructor runs.
    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    /// In the child: reserves the number, says whether it could, and holds it.
    [[noreturn]] static void holdUntilKilled(std::uint16_t number,
                                             const std::filesystem::path &folder, int pipe) {
        try {
            const ReservedPort held(number, number, folder);
            [[maybe_unused]] const auto said = ::write(pipe, "1", 1);
            for (;;)
                ::pause();
        } catch (const std::runtime_error &) {
            [[maybe_unused]] const auto said = ::write(pipe, "0", 1);
            ::_exit(1);
        }
    }

    pid_t m_pid = -1;
    bool m_reserved = false;
};

TEST(ReservedPort, NumberHeldByAnotherProcessIsRefusedUntilThatProcessDies) {
    // The number is ours in the shared folder, so no other test binds it meanwhile; the
    // contest runs in a folder of its own.
    const ReservedPort ours;
    const TempWorkDir dir;
    ReservingChild child(ours.number(), dir.path());
    ASSERT_TRUE(child.reserved());
    EXPECT_NE(refusal(ours.number(), ours.number(), dir.path()), "");
    child.kill();
    EXPECT_EQ(refusal(ours.number(), ours.number(), dir.path()), "");
}

TEST(ReservedPort, NumberThatSomethingHasBoundIsPassedOver) {
    struct Holder {
        const char *name;
        bool (*bind)(std::uint16_t number, Socket &tcp, UdpSocket &udp);
    };
    const Holder holders[] = {
        {"tcp_listener",
         [](std::uint16_t n, Socket &tcp, UdpSocket &) {
             return tcp.bind({kLoopbackIp, n}) && tcp.listen(1);
         }},
        {"tcp_bound_only",
         [](std::uint16_t n, Socket &tcp, UdpSocket &) {
             return tcp.bind({kLoopbackIp, n});
         }},
        {"udp_socket",
         [](std::uint16_t n, Socket &, UdpSocket &udp) { return udp.bind(loopbackAddress(n)); }},
    };
    const TempWorkDir dir;
    for (const Holder &holder : holders) {
        SCOPED_TRACE(holder.name);
        // Ours in the shared folder: what holds it is this test alone, as a program outside the
        // suite would.
        const ReservedPort ours;
        Socket tcp = Socket::createTcp();
        UdpSocket udp;
        ASSERT_TRUE(holder.bind(ours.number(), tcp, udp));
        EXPECT_NE(refusal(ours.number(), ours.number(), dir.path()).find("no port from"),
                  std::string::npos);
    }
}

TEST(ReservedPort, NumbersOfTheEphemeralRangeAreNeverGiven) {
    const auto [low, high] = ephemeralRange();
    ASSERT_LT(low, high);
    const TempWorkDir dir;
    const std::string why =
        refusal(static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high), dir.path());
    EXPECT_NE(
        why.find("outside the ephemeral range " + std::to_string(low) + "-" + std::to_string(high)),
        std::string::npos)
        << why;
}

} // namespace
