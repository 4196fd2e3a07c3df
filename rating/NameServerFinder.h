#pragma once
// Collects the DNS name servers that the computer's network adapters use, for the server
// settings dialog to offer.

#include "platform/NameServerSource.h"

#include <string>
#include <vector>

class CNameServerFinder {
public:
    /// The parent key of the adapters and the room for one value.
    static constexpr const char *kInterfacesKey =
        "System\\CurrentControlSet\\Services\\tcpip\\Parameters\\Interfaces";
    static constexpr std::size_t kValueBufferSize = 80, kSubkeyNameLimit = 255;

    /// Reads from `source`, which must outlive the finder; by default this computer's.
    CNameServerFinder();
    explicit CNameServerFinder(NameServerSource &source);
    CNameServerFinder(const CNameServerFinder &) = delete;
    CNameServerFinder &operator=(const CNameServerFinder &) = delete;

    /// Empties both lists and fills them anew from the source.
    void findNameServers();
    /// Returns a copy of entry `i`; the caller keeps `i` below nameServers.size().
    std::string getNameServer(std::size_t i) const { return nameServers[i]; }

    std::vector<std::string> subkeys;
    std::vector<std::string> nameServers;

private:
    void enumSubkeys();
    void readAdapter(const std::string &path);
    void readValue(const std::string &path, const char *valueName);
    void splitAtCommas(const std::string &text);

    ResolvConfSource m_ownSource;
    NameServerSource &m_source;
};
