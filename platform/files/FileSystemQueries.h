// What a save asks of the file system under a name or a descriptor: whether it is one of the
// kernel's own, whether a rewrite in place would copy on write, where a link to no file leads.
#pragma once

#include <string>

#include <sys/types.h>

namespace files {

// Whether the file, or for a new name the folder it would go into, is on one of the kernel's
// own file systems (proc, sysfs, debugfs, cgroup and the like).
bool OnPseudoFileSystem(const char* path);

// Whether a rewrite of the file in place needs blocks that a reservation cannot make sure
// of: the file system writes every change to new blocks, or the file's blocks are shared
// with another file (a reflinked copy, a snapshot) and cannot be made its own first. Where
// the file system can, shared blocks are made the file's own on the way.
bool CopiesOnWrite(int fd, off_t size);

// Where a link that points at no file would have its file made: the end of its chain of
// links. Empty where the name is no such link.
std::string DanglingLinkTarget(const char* path);

} // namespace files
