#include "FileSystemQueries.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace files {

namespace {

// Whether any of the file's blocks are shared with another file.
bool SharesBlocks(int fd, off_t size)
{
    constexpr unsigned kExtents = 64;
    std::vector<std::uint8_t> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    for (std::uint64_t start = 0; start < std::uint64_t(size);) {
        std::fill(buffer.begin(), buffer.end(), 0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_extent_count = kExtents;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            return false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0)
                return true;
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0)
                return false;
            start = extent.fe_logical + extent.fe_length;
        }
    }
    return false;
}

// Files of the kernel's own file systems are settings and views of the system, not files
// a picture belongs in: writing one could change how the machine runs.
bool IsPseudoFileSystem(const struct statfs& system)
{
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case 0x62656570: // configfs
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case 0x65735543: // fusectl
        return true;
    default:
        return false;
    }
}

} // namespace

bool OnPseudoFileSystem(const char* path)
{
    struct statfs system;
    bool known = ::statfs(path, &system) == 0;
    if (!known && errno == ENOENT) {
        std::string target = DanglingLinkTarget(path);
        if (target.empty())
            target = path;
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        known = ::statfs(folder.c_str(), &system) == 0;
    }
    return known && IsPseudoFileSystem(system);
}

bool CopiesOnWrite(int fd, off_t size)
{
    struct statfs system;
    if (::fstatfs(fd, &system) == 0) {
        switch (static_cast<unsigned long>(system.f_type)) {
        case BTRFS_SUPER_MAGIC:
        case 0xCA451A4EUL: // bcachefs
        case 0x2FC12FC1UL: // ZFS
        {
            // A file marked to be written in place is, unless its blocks are shared.
            int flags = 0;
            return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_NOCOW_FL) == 0 || SharesBlocks(fd, size);
        }
        default:
            break;
        }
    }
    // Elsewhere (XFS, OCFS2) shared blocks are made the file's own where the file system
    // can, after which the reservation holds.
    return SharesBlocks(fd, size) && ::fallocate(fd, FALLOC_FL_UNSHARE_RANGE, 0, size) != 0;
}

std::string DanglingLinkTarget(const char* path)
{
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (::lstat(at.c_str(), &status) != 0)
            return errno == ENOENT && depth > 0 ? at : std::string();
        if (!S_ISLNK(status.st_mode))
            return std::string();
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length <= 0 || std::size_t(length) >= target.size())
            return std::string();
        target.resize(std::size_t(length));
        const std::size_t slash = at.rfind('/');
        at = target.front() == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    return std::string();
}

} // namespace files
