#pragma once
// A small disk for one test: a tmpfs of a few pages mounted on a folder, in a mount namespace
// that the test program has of its own. A test fills it without touching the machine's disks,
// and nobody else sees the mount, which goes with the program however the program ends.

#include <cstdint>
#include <filesystem>

/// Gives this process a mount namespace of its own where it may (root may), so that what its
/// tests mount stays in it. Call it first in main, before any thread starts.
void enterOwnMountNamespace();

class SmallDisk {
public:
    /// Mounts a file system of `bytes` bytes (whole pages) that holds at most `entries` files
    /// and folders (its own top included) on the existing `folder`, hiding what the folder
    /// holds meanwhile. Mounts nothing unless the process has a mount namespace of its own.
    explicit SmallDisk(const std::filesystem::path &folder, std::uint64_t bytes,
                       std::uint64_t entries = 1000);
    /// Unmounts it; what was written on it is gone.
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};
