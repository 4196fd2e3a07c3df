#include "tests/support/LoopbackPort.h"

#include "platform/Socket.h"

std::uint16_t freeLoopbackPort() {
    Socket probe = Socket::createTcp();
    if (!probe.bind({kLoopbackIp, 0})) return 0;
    return probe.localAddress().value_or(SocketAddress{}).port;
}
