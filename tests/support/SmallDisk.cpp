#include "tests/support/SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>

#include <string>

namespace {

bool ownMountNamespace = false;

} // namespace

void enterOwnMountNamespace() {
    // Without the right to mount, the tests that need a small disk are skipped.
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Mounts made here are not passed on to the machine's namespace.
    ownMountNamespace = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

SmallDisk::SmallDisk(const std::filesystem::path &folder, std::uint64_t bytes,
                     std::uint64_t entries)
    : m_folder(std::filesystem::absolute(folder)) {
    if (!ownMountNamespace) return;
    const std::string options =
        "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(entries) + ",mode=0700";
    m_mounted =
        ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
}
