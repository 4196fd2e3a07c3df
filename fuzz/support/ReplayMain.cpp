// Replays fuzz inputs through the target linked with this main: every file named on the
// command line and every file of every folder named there is handed to LLVMFuzzerTestOneInput
// once, in name order, so that a run is the same each time. With "--slice k/n" first, only
// every n-th of them is, from the k-th on: the n slices together replay each input once, so a
// long corpus can be run as several tests. A fault or a failed check ends the process;
// otherwise it prints how many inputs passed. This runs the committed corpora as ordinary
// tests in every build, also without clang.

#include "fuzz/support/FuzzTarget.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// One slice of the inputs: the k-th of n (1 <= k <= n).
struct Slice {
    std::size_t k = 1;
    std::size_t n = 1;
};

/// Reads "k/n"; nothing when it is no slice.
std::optional<Slice> parseSlice(std::string_view text) {
    Slice slice;
    const char *end = text.data() + text.size();
    const auto [slash, kError] = std::from_chars(text.data(), end, slice.k);
    if (kError != std::errc{} || slash == end || *slash != '/') return std::nullopt;
    const auto [stop, nError] = std::from_chars(slash + 1, end, slice.n);
    if (nError != std::errc{} || stop != end || slice.k < 1 || slice.k > slice.n)
        return std::nullopt;
    return slice;
}

/// The slice asked for by "--slice k/n" at the front of the arguments (the whole corpus when
/// there is none), and the index of the first input's name. Nothing when the slice is no k/n.
std::optional<Slice> sliceArgument(int argc, char **argv, int &first) {
    first = 1;
    if (argc < 3 || std::string_view(argv[1]) != "--slice") return Slice{};
    first = 3;
    return parseSlice(argv[2]);
}

std::vector<fs::path> inputFiles(int first, int argc, char **argv) {
    std::vector<fs::path> files;
    for (int i = first; i < argc; ++i) {
        // Absolute: the targets change the working folder.
        const fs::path named = fs::absolute(argv[i]);
        if (!fs::is_directory(named)) {
            files.push_back(named);
            continue;
        }
        for (const auto &entry : fs::directory_iterator(named))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

/// Hands the file's bytes to the target. Returns false when it cannot be read.
bool replay(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    // A buffer of exactly the input's size, so that a read past its end is a fault.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int first = 1;
    const std::optional<Slice> slice = sliceArgument(argc, argv, first);
    if (!slice) {
        std::fprintf(stderr, "--slice wants k/n with 1 <= k <= n, not %s\n", argv[2]);
        return 1;
    }
    const std::vector<fs::path> files = inputFiles(first, argc, argv);
    // A corpus that went missing must not pass as a corpus without faults.
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::size_t replayed = 0;
    for (std::size_t i = slice->k - 1; i < files.size(); i += slice->n, ++replayed) {
        if (!replay(files[i])) {
            std::fprintf(stderr, "cannot read %s\n", files[i].c_str());
            return 1;
        }
    }
    std::printf("%zu of %zu inputs replayed\n", replayed, files.size());
    return 0;
}
