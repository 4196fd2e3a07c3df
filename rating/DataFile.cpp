#include "rating/DataFile.h"

#include "platform/Files.h"
#include "store/Error.h"

std::optional<std::vector<std::uint8_t>> readDataFileHead(const std::string &name,
                                                          std::size_t limit,
                                                          std::string_view instead,
                                                          std::string_view where) {
    std::optional<NotRegularFile> other;
    auto bytes = readFileHead(name, limit, &other);
    if (!other) return bytes;
    [[maybe_unused]] const CError logged(notRegularText(name, *other) + "; " + std::string(instead),
                                         where, __LINE__, sourceFileName(__FILE__));
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readDataFile(const std::string &name, std::size_t maxSize,
                                                      std::string_view kind, std::string_view kept,
                                                      std::string_view where) {
    // One byte more than the largest file tells a damaged file from the largest one.
    auto bytes = readDataFileHead(name, maxSize + 1, "not loaded" + std::string(kept), where);
    if (!bytes || bytes->size() <= maxSize) return bytes;
    const auto found = findFile(name);
    [[maybe_unused]] const CError logged(
        name + " is " + std::to_string(found ? found->size : bytes->size()) +
            " bytes long, longer than any " + std::string(kind) + " can be (" +
            std::to_string(maxSize) + " bytes); not loaded" + std::string(kept),
        where, __LINE__, sourceFileName(__FILE__));
    return std::nullopt;
}
