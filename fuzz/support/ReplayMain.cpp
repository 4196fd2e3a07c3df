// Replays fuzz inputs through the target linked with this main: every file named on the
// command line and every file of every folder named there is handed to LLVMFuzzerTestOneInput
// once, in name order, so that a run is the same each time. A fault or a failed check ends
// the process; otherwise it prints how many inputs passed. This runs the committed corpora as
// ordinary tests in every build, also without clang.

#include "fuzz/support/FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputFiles(int argc, char **argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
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

} // namespace

int main(int argc, char **argv) {
    const std::vector<fs::path> files = inputFiles(argc, argv);
    // A corpus that went missing must not pass as a corpus without faults.
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        // A buffer of exactly the input's size, so that a read past its end is a fault.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
