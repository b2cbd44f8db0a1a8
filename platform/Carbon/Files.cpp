// File Manager: file-system references made from POSIX paths.
#include <Carbon/Files.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

// ---------------------------------------------------------------- FSPathMakeRef
OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
  if (!path || !ref) return paramErr;
  const char *given = reinterpret_cast<const char *>(path);
  if (std::strlen(given) >= PATH_MAX) return bdNamErr;
  if (!*given) return fnfErr;
  char resolved[PATH_MAX];
  struct stat st;
  if (!realpath(given, resolved) || stat(resolved, &st) != 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
      case ELOOP:
        return fnfErr;
      case ENAMETOOLONG:
        return bdNamErr;
      case EACCES:
        return afpAccessDenied;
      default:
        return ioErr;
    }
  }
  size_t length = std::strlen(resolved);
  if (length >= sizeof ref->path) return bdNamErr;
  std::memset(ref, 0, sizeof *ref);
  ref->device = static_cast<UInt64>(st.st_dev);
  ref->inode = static_cast<UInt64>(st.st_ino);
  std::memcpy(ref->path, resolved, length + 1);
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode) ? TRUE : FALSE;
  return noErr;
}
