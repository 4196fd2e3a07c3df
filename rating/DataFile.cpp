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
    const auto tooLarge = [&](std::uint64_t size) {
        [[maybe_unused]] const CError logged(
            name + " is " + std::to_string(size) + " bytes long, longer than any " +
                std::string(kind) + " can be (" + std::to_string(maxSize) + " bytes); not loaded" +
                std::string(kept),
            where, __LINE__, sourceFileName(__FILE__));
        return std::nullopt;
    };
    // A file whose size already tells is not read: a sparse file of a terabyte would cost a read
    // of the whole limit, on the interface thread at start for the model.
    if (const auto found = findFile(name); found && found->size > maxSize)
        return tooLarge(found->size);
    // One byte more than the largest file tells a damaged file from the largest one, also when
    // the file has grown since.
    auto bytes = readDataFileHead(name, maxSize + 1, "not loaded" + std::string(kept), where);
    if (!bytes || bytes->size() <= maxSize) return bytes;
    const auto found = findFile(name);
    return tooLarge(found ? found->size : bytes->size());
}
