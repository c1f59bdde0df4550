// Giving a new file the identity of the one it replaces.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace quillmere::file {

// The permission bits a newly created file gets: 0666 less the umask.
mode_t NewFileMode();

// Gives the new file `to` the owner, group, mode and extended attributes
// (ACLs among them) of `from`, which `st` describes, removing attributes
// `from` lacks. False when one of them cannot be given.
bool CopyIdentity(int from, const struct stat& st, int to);

}  // namespace quillmere::file
