// File helpers shared by URL resource access, bundles and plug-ins (not a
// public header).
#ifndef CHROMA_CF_URLACCESS_H
#define CHROMA_CF_URLACCESS_H

#include <CoreFoundation/CFURL.h>

#include <string>

namespace cf {

// The file-system path of a file URL (or of a URL without a scheme, read as
// a path). False for other schemes or when there is no path.
bool FileSystemPathOfURL(CFURLRef url, std::string *path);

// A new file URL for a POSIX path.
CFURLRef CreateURLForPath(const std::string &path, bool isDirectory);

// Reads a whole regular file. Returns 0 or a CFURLError code.
SInt32 ReadWholeFile(const std::string &path, std::string *bytes);

// Whether the path names an existing directory / regular file.
bool IsDirectory(const std::string &path);
bool IsRegularFile(const std::string &path);

}  // namespace cf

#endif
