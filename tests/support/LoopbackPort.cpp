#include "tests/support/LoopbackPort.h"

#include "platform/Socket.h"
#include "platform/UdpSocket.h"

#include <arpa/inet.h>

std::uint16_t freeLoopbackPort() {
    Socket probe = Socket::createTcp();
    if (!probe.bind({kLoopbackIp, 0})) return 0;
    return probe.localAddress().value_or(SocketAddress{}).port;
}

std::uint16_t freeLoopbackPortBetween(std::uint16_t low, std::uint16_t high) {
    for (std::uint32_t port = high; port >= low && port > 0; --port)
        if (Socket probe = Socket::createTcp(); probe.bind({kLoopbackIp, std::uint16_t(port)}))
            return static_cast<std::uint16_t>(port);
    return 0;
}

std::uint16_t closedLoopbackUdpPort() {
    UdpSocket probe;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!probe.bind(local)) return 0;
    const auto bound = probe.localAddress();
    return bound ? ntohs(bound->sin_port) : 0;
}
