/*
 * Shows a resolv.conf file as one adapter key whose single value, "NameServer", holds the file's
 * nameserver addresses joined by commas. Every call rereads the file, so an unreadable file makes
 * the key list, the open and the value all missing.
 */
#include "platform/NameServerSource.h"

#include <algorithm>
#include <fstream>
#include <sstream>

ResolvConfSource::ResolvConfSource(std::string fileName) : m_fileName(std::move(fileName)) {
}

std::optional<std::string> ResolvConfSource::joinedNameServers() const {
    std::ifstream file(m_fileName);
    if (!file) return std::nullopt;
    std::string joined, line;
    bool first = true;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword, address;
        // Lines of fewer than two words, or whose first word is not exactly "nameserver", are
        // skipped; words after the address are ignored.
        if (!(words >> keyword >> address) || keyword != "nameserver") continue;
        if (!first) joined.push_back(',');
        joined += address;
        first = false;
    }
    // A readable file without nameserver lines gives an empty string, not nullopt.
    return joined;
}

std::optional<std::vector<std::string>> ResolvConfSource::adapterKeys() {
    if (!joinedNameServers()) return std::nullopt;
    return std::vector<std::string>{kAdapterKey};
}

bool ResolvConfSource::openAdapter(const std::string &path) {
    const std::string tail = std::string("\\") + kAdapterKey;
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0 &&
           joinedNameServers().has_value();
}

NameServerSource::ValueResult ResolvConfSource::queryValue(const std::string &path,
                                                           const std::string &valueName,
                                                           std::vector<char> &buffer) {
    if (valueName != "NameServer" || !openAdapter(path)) return ValueResult::Missing;
    const auto joined = joinedNameServers();
    if (!joined) return ValueResult::Missing;
    // The value is stored with its terminating NUL, which must fit as well.
    if (joined->size() + 1 > buffer.size()) return ValueResult::MoreData;
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::copy(joined->begin(), joined->end(), buffer.begin());
    return ValueResult::Ok;
}
