// The connected UDP socket of the DNS client: it hears only its peer, and a peer's host that
// refuses the datagram ends the wait at once.

#include "platform/UdpSocket.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace std::chrono_literals;

namespace {

/// A socket bound to a port of its own on 127.0.0.1.
struct BoundSocket {
    BoundSocket() {
        EXPECT_TRUE(socket.bind(loopbackAddress(0)));
        address = socket.localAddress().value_or(sockaddr_in{});
    }
    UdpSocket socket;
    sockaddr_in address{};
};

bool sendTo(UdpSocket &from, const sockaddr_in &to, std::span<const std::uint8_t> bytes) {
    return ::sendto(from.handle(), bytes.data(), bytes.size(), 0,
                    reinterpret_cast<const sockaddr *>(&to),
                    sizeof to) == static_cast<ssize_t>(bytes.size());
}

TEST(UdpSocket, ConnectedSocketHearsOnlyItsPeer) {
    BoundSocket peer, stranger;
    UdpSocket client;
    ASSERT_TRUE(client.bind(loopbackAddress(0)));
    ASSERT_TRUE(client.connect(peer.address));
    const auto clientAddress = client.localAddress().value_or(sockaddr_in{});

    const std::uint8_t query[] = {1, 2, 3};
    ASSERT_TRUE(client.send(query));
    std::uint8_t got[8] = {};
    sockaddr_in from{};
    ASSERT_TRUE(peer.socket.waitReadable(waitLimit()));
    ASSERT_EQ(peer.socket.receiveFrom(got, from), 3u);

    // Loopback delivers within the send, so the stranger's datagram would already be queued.
    const std::uint8_t strange[] = {9}, answer[] = {4, 5};
    ASSERT_TRUE(sendTo(stranger.socket, clientAddress, strange));
    ASSERT_TRUE(sendTo(peer.socket, clientAddress, answer));
    ASSERT_TRUE(client.waitReadable(waitLimit()));
    ASSERT_EQ(client.receiveFrom(got, from), 2u);
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(from.sin_port, peer.address.sin_port);
    EXPECT_FALSE(client.waitReadable(0ms)) << "the stranger's datagram was dropped";
}

TEST(UdpSocket, RefusalEndsTheWaitAtOnceAsAFailedReceive) {
    const ReservedPort closed; // nothing is bound there: a datagram is refused
    UdpSocket client;
    ASSERT_TRUE(client.setNonBlocking());
    ASSERT_TRUE(client.connect(loopbackAddress(closed.number())));
    const std::uint8_t query[] = {1, 2, 3};
    ASSERT_TRUE(client.send(query));
    // Readable before a long wait is over: only the refusal can make it so.
    EXPECT_TRUE(client.waitReadable(waitLimit()));
    std::uint8_t got[8];
    sockaddr_in from{};
    EXPECT_EQ(client.receiveFrom(got, from), std::nullopt);
}

TEST(UdpSocket, WaitWithoutADatagramLastsItsWholeLimit) {
    BoundSocket quiet;
    constexpr auto kLimit = 30ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(quiet.socket.waitReadable(kLimit));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kLimit);
}

} // namespace
