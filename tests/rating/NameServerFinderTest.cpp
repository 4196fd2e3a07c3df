/*
 * CNameServerFinder is exercised against two NameServerSource implementations: a fake of the
 * registry's adapter keys and ResolvConfSource reading a resolv.conf file. The finder lists the
 * adapter keys into subkeys, opens each under the tcpip Interfaces key, queries DhcpNameServer
 * before NameServer, and splits each value at commas, untrimmed, into nameServers. A value too
 * long for the finder's buffer is passed over, as is an adapter that cannot be opened, and each
 * findNameServers call refills both lists.
 */
#include "rating/NameServerFinder.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {

/// Adapters as the registry would hold them: name -> value name -> text.
class FakeAdapters final : public NameServerSource {
public:
    // When false, adapterKeys reports the Interfaces key as absent rather than as empty.
    bool interfacesKeyExists = true;
    std::vector<std::string> keys;
    // Adapter names whose open fails, matched against the end of the opened path after a
    // backslash.
    std::vector<std::string> unopenable;
    // Keyed by adapter name, the last component of the path, then by value name.
    std::map<std::string, std::map<std::string, std::string>> values;
    // Every path passed to openAdapter, in call order, including those that fail.
    std::vector<std::string> openedPaths;

    std::optional<std::vector<std::string>> adapterKeys() override {
        if (!interfacesKeyExists) return std::nullopt;
        return keys;
    }
    bool openAdapter(const std::string &path) override {
        openedPaths.push_back(path);
        return std::none_of(unopenable.begin(), unopenable.end(),
                            [&](const std::string &name) { return path.ends_with("\\" + name); });
    }
    ValueResult queryValue(const std::string &path, const std::string &valueName,
                           std::vector<char> &buffer) override {
        // The adapter name is what follows the last backslash; with none, rfind gives npos and
        // npos + 1 wraps to 0, so the whole path is used.
        const auto adapter = values.find(path.substr(path.rfind('\\') + 1));
        if (adapter == values.end() || !adapter->second.contains(valueName))
            return ValueResult::Missing;
        const std::string &text = adapter->second.at(valueName);
        // The text needs room for its NUL: an 80-byte buffer takes at most 79 characters, and one
        // more returns MoreData without copying.
        if (text.size() + 1 > buffer.size()) return ValueResult::MoreData;
        std::copy(text.begin(), text.end(), buffer.begin());
        buffer[text.size()] = '\0';
        return ValueResult::Ok;
    }
};

struct FinderCase {
    const char *name;
    std::map<std::string, std::map<std::string, std::string>> adapters;
    std::vector<std::string> servers;
};

class FindNameServers : public ::testing::TestWithParam<FinderCase> {};

} // namespace

TEST_P(FindNameServers, Entries) {
    FakeAdapters source;
    // std::map visits adapters in name order, so "a" is listed before "b".
    for (const auto &[name, adapterValues] : GetParam().adapters) {
        source.keys.push_back(name);
        source.values[name] = adapterValues;
    }
    CNameServerFinder finder(source);
    finder.findNameServers();
    EXPECT_EQ(finder.nameServers, GetParam().servers);
}

// Within an adapter DHCP servers come first; duplicates across adapters are kept; 79 characters
// fit while 80 drop that value but not the adapter's DHCP one; only commas split, a blank does
// not; nothing is trimmed; an empty value adds nothing, a lone comma adds two empty entries and a
// trailing comma an empty last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindNameServers,
    ::testing::Values(
        FinderCase{"no_adapters", {}, {}},
        FinderCase{
            "dhcp_before_manual",
            {{"a", {{"NameServer", "10.0.0.1,10.0.0.2"}, {"DhcpNameServer", "192.168.1.1"}}}},
            {"192.168.1.1", "10.0.0.1", "10.0.0.2"}},
        FinderCase{"two_adapters_same_server_twice",
                   {{"a", {{"NameServer", "10.0.0.1"}}}, {"b", {{"DhcpNameServer", "10.0.0.1"}}}},
                   {"10.0.0.1", "10.0.0.1"}},
        FinderCase{
            "longer_manual_value_read_whole",
            {{"a",
              {{"DhcpNameServer", "1.1.1.1"},
               {"NameServer", "10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5,10.0.0.6,10.0.0.77"}}}},
            {"1.1.1.1", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6",
             "10.0.0.77"}},
        FinderCase{"seventy_nine_bytes_fit",
                   {{"a", {{"NameServer", std::string(79, '1')}}}},
                   {std::string(79, '1')}},
        FinderCase{"eighty_bytes_do_not_fit",
                   {{"a", {{"NameServer", std::string(80, '1')}, {"DhcpNameServer", "9.9.9.9"}}}},
                   {"9.9.9.9"}},
        FinderCase{"blank_without_comma_one_entry",
                   {{"a", {{"NameServer", "192.168.1.1 192.168.1.2"}}}},
                   {"192.168.1.1 192.168.1.2"}},
        FinderCase{"not_trimmed",
                   {{"a", {{"NameServer", " 10.0.0.1 , 10.0.0.2"}}}},
                   {" 10.0.0.1 ", " 10.0.0.2"}},
        FinderCase{"empty_value_adds_nothing", {{"a", {{"NameServer", ""}}}}, {}},
        FinderCase{"single_comma_two_empty", {{"a", {{"NameServer", ","}}}}, {"", ""}},
        FinderCase{
            "trailing_comma_empty_last", {{"a", {{"NameServer", "10.0.0.1,"}}}}, {"10.0.0.1", ""}},
        FinderCase{"adapter_without_values", {{"a", {}}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NameServerFinder, MissingInterfacesKeyGivesNothing) {
    FakeAdapters source;
    source.interfacesKeyExists = false;
    CNameServerFinder finder(source);
    finder.findNameServers();
    // With no keys listed, subkeys stays empty and no adapter is opened.
    EXPECT_TRUE(finder.subkeys.empty());
    EXPECT_TRUE(finder.nameServers.empty());
}

TEST(NameServerFinder, AdaptersReadUnderTheInterfacesKeyInOrder) {
    FakeAdapters source;
    source.keys = {"{B}", "{A}", "{C}"};
    // {A} stays in subkeys and its open is attempted, but no server is read from it.
    source.unopenable = {"{A}"};
    source.values["{A}"] = {{"NameServer", "1.1.1.1"}};
    source.values["{C}"] = {{"NameServer", "3.3.3.3"}};
    source.values["{B}"] = {{"NameServer", "2.2.2.2"}};
    CNameServerFinder finder(source);
    finder.findNameServers();
    EXPECT_EQ(finder.subkeys, (std::vector<std::string>{"{B}", "{A}", "{C}"}));
    // Servers follow the order the keys are given, not sorted order.
    EXPECT_EQ(finder.nameServers, (std::vector<std::string>{"2.2.2.2", "3.3.3.3"}));
    const std::string parent =
        "System\\CurrentControlSet\\Services\\tcpip\\Parameters\\Interfaces\\";
    EXPECT_EQ(source.openedPaths,
              (std::vector<std::string>{parent + "{B}", parent + "{A}", parent + "{C}"}));
    // getNameServer indexes nameServers from 0.
    EXPECT_EQ(finder.getNameServer(1), "3.3.3.3");

    source.keys = {"{C}"};
    // A second call replaces both lists rather than appending to them.
    finder.findNameServers();
    EXPECT_EQ(finder.nameServers, (std::vector<std::string>{"3.3.3.3"})) << "lists are refilled";
}

TEST(NameServerFinder, SubkeyNameLongerThanTheEnumerationBufferIsPassedOver) {
    FakeAdapters source;
    const std::string longName(256, 'k');
    // A 256-character name is passed over while a 255-character one is read.
    source.keys = {longName, std::string(255, 'n')};
    source.values[longName] = {{"NameServer", "1.1.1.1"}};
    source.values[std::string(255, 'n')] = {{"NameServer", "2.2.2.2"}};
    CNameServerFinder finder(source);
    finder.findNameServers();
    EXPECT_EQ(finder.nameServers, (std::vector<std::string>{"2.2.2.2"}));
}

TEST(ResolvConf, NameserverLinesBecomeOneAdapter) {
    TempWorkDir dir;
    // Only lines whose first word is exactly "nameserver" count, after leading blanks and a space
    // or tab; the address is the following word, so "# home" is dropped and "nameservers" is
    // ignored.
    TempWorkDir::writeFile("resolv.conf", "# generated\n"
                                          "search example.org\n"
                                          "nameserver 10.0.0.1\n"
                                          "nameserver\t192.168.1.1 # home\n"
                                          "nameservers 9.9.9.9\n"
                                          "  nameserver 10.0.0.2\n");
    ResolvConfSource source("resolv.conf");
    CNameServerFinder finder(source);
    finder.findNameServers();
    // The whole file counts as one adapter named by its path.
    EXPECT_EQ(finder.subkeys, (std::vector<std::string>{"resolv.conf"}));
    EXPECT_EQ(finder.nameServers,
              (std::vector<std::string>{"10.0.0.1", "192.168.1.1", "10.0.0.2"}));
}

TEST(ResolvConf, MissingEmptyAndOverlongFilesGiveNothing) {
    TempWorkDir dir;
    ResolvConfSource missing("resolv.conf");
    CNameServerFinder none(missing);
    none.findNameServers();
    EXPECT_TRUE(none.subkeys.empty());
    EXPECT_TRUE(none.nameServers.empty());

    // A file with no nameserver line gives no servers.
    TempWorkDir::writeFile("resolv.conf", "search example.org\n");
    CNameServerFinder empty(missing);
    empty.findNameServers();
    EXPECT_TRUE(empty.nameServers.empty());

    std::string many;
    // Six addresses of 14 characters joined by five commas make 89 characters, over the 79 an
    // 80-byte buffer holds, so the one adapter gives nothing.
    for (int i = 0; i < 6; ++i)
        many += "nameserver 2001:db8::" + std::to_string(1000 + i) + "\n";
    TempWorkDir::writeFile("resolv.conf", many);
    CNameServerFinder overlong(missing);
    overlong.findNameServers();
    EXPECT_TRUE(overlong.nameServers.empty()) << "the joined value does not fit 80 bytes";
}
