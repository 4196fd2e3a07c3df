#pragma once
// The read-only place where the network adapters keep their DNS name servers, shaped like
// the keys of one adapter each: the finder walks it as it would walk those keys. On Linux the
// place is /etc/resolv.conf, shown as one adapter whose "NameServer" value is its
// `nameserver` lines joined by commas.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class NameServerSource {
public:
    enum class ValueResult { Ok, Missing, MoreData };

    virtual ~NameServerSource() = default;
    /// Returns the names of the adapter keys under the interfaces key, in enumeration order;
    /// nullopt when that key cannot be opened.
    virtual std::optional<std::vector<std::string>> adapterKeys() = 0;
    /// Returns whether the key of one adapter (the parent path, "\", its name) can be opened.
    virtual bool openAdapter(const std::string &path) = 0;
    /// Reads a value of an opened adapter into `buffer` (its size is the room offered). Ok
    /// with the bytes read, Missing when there is no such value, MoreData when the value with
    /// its terminating NUL does not fit.
    virtual ValueResult queryValue(const std::string &path, const std::string &valueName,
                                   std::vector<char> &buffer) = 0;
};

/// The source of this computer: the `nameserver` lines of a resolv.conf file.
class ResolvConfSource final : public NameServerSource {
public:
    /// The one adapter key that the file is shown as.
    static constexpr const char *kAdapterKey = "resolv.conf";

    explicit ResolvConfSource(std::string fileName = "/etc/resolv.conf");

    std::optional<std::vector<std::string>> adapterKeys() override;
    bool openAdapter(const std::string &path) override;
    ValueResult queryValue(const std::string &path, const std::string &valueName,
                           std::vector<char> &buffer) override;

    /// Returns the addresses of the file's `nameserver` lines joined by commas; nullopt when
    /// the file cannot be read.
    std::optional<std::string> joinedNameServers() const;

private:
    std::string m_fileName;
};
