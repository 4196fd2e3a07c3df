/*
 * Gathers the name servers of every adapter the source reports. enumSubkeys keeps the adapter
 * names that fit the name limit. readAdapter then opens each one under kInterfacesKey and reads
 * its two values in order. readValue cuts each value at its first NUL and splitAtCommas appends
 * every comma-separated piece to nameServers, so the list order follows adapter order, then value
 * order.
 */
#include "rating/NameServerFinder.h"

#include <algorithm>

CNameServerFinder::CNameServerFinder() : m_source(m_ownSource) {
}

CNameServerFinder::CNameServerFinder(NameServerSource &source) : m_source(source) {
}

void CNameServerFinder::findNameServers() {
    // Both lists are emptied first so that a repeated call does not append to the previous
    // results.
    subkeys.clear();
    nameServers.clear();
    enumSubkeys();
    for (const auto &name : subkeys)
        readAdapter(std::string(kInterfacesKey) + "\\" + name);
}

void CNameServerFinder::enumSubkeys() {
    const auto keys = m_source.adapterKeys();
    if (!keys) return;
    // A name longer than the 255 bytes offered to the enumeration cannot be read: passed over.
    for (const auto &name : *keys)
        if (name.size() <= kSubkeyNameLimit) subkeys.push_back(name);
}

void CNameServerFinder::readAdapter(const std::string &path) {
    if (!m_source.openAdapter(path)) return;
    // The servers that DHCP assigned come before those set by hand.
    readValue(path, "DhcpNameServer");
    readValue(path, "NameServer");
}

void CNameServerFinder::readValue(const std::string &path, const char *valueName) {
    std::vector<char> buffer(kValueBufferSize, '\0');
    if (m_source.queryValue(path, valueName, buffer) != NameServerSource::ValueResult::Ok) return;
    // The text ends at the first NUL; a buffer that holds none is taken whole, all 80 bytes.
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    const std::string text(buffer.begin(), end);
    if (!text.empty()) splitAtCommas(text);
}

void CNameServerFinder::splitAtCommas(const std::string &text) {
    std::size_t start = 0;
    for (;;) {
        // Empty pieces are kept: "a,,b" gives "a", "", "b", and a trailing comma adds an empty
        // last entry.
        const auto comma = text.find(',', start);
        if (comma == std::string::npos) {
            nameServers.push_back(text.substr(start));
            return;
        }
        nameServers.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}
