/* Core Foundation bundles: directory bundles on a POSIX file system.
 *
 * Layout of a bundle directory <B>:
 *   <B>/Contents/Info.plist                 the info dictionary (XML or binary)
 *   <B>/Contents/MacOS/<CFBundleExecutable> the executable (a shared object for plug-ins)
 *   <B>/Contents/Resources/                 resources, and <language>.lproj/ folders
 * A directory without a Contents folder is read flat: <B>/Info.plist,
 * <B>/<CFBundleExecutable>, resources in <B> itself.
 *
 * Every CFBundleCreate reads Info.plist anew and returns a new bundle object
 * (bundles are not shared by URL), so a bundle made after a file changed
 * sees the change. A missing or unreadable Info.plist gives an empty info
 * dictionary; a URL that is not an existing directory gives NULL.
 *
 * Localizations, in the order they are tried for resources and strings:
 * the languages of the process's locale (LANGUAGE, then LC_ALL, LC_MESSAGES,
 * LANG; "de_DE.UTF-8" tries "de_DE" then "de"), the bundle's
 * CFBundleDevelopmentRegion, then "en", "English" and "Base". A resource is
 * looked for first in Resources/<subdir>, then in each
 * Resources/<language>.lproj/<subdir>.
 *
 * Strings tables (<table>.strings) are UTF-8 or UTF-16 (with a byte-order
 * mark, or little-endian without one) in the form
 *     "key" = "value";
 * with block and line comments in the C manner, the escapes \" \\ \n \t \r \U<hex4> (and \uXXXX), and "key"; meaning the
 * key is its own value. Unquoted keys and values of letters, digits and
 * _ $ + / : . - are accepted too.
 *
 * MAIN BUNDLE. The executable of the process is the path in the environment
 * variable CFProcessPath when it is set and not empty, otherwise the target
 * of /proc/self/exe. If the executable's folder is <B>/Contents/MacOS, the
 * main bundle is <B>; otherwise the main bundle is the executable's folder.
 * Launchers of bundle applications (and the launcher of a Java application)
 * set CFProcessPath to <app>/Contents/MacOS/<executable>. A relative
 * CFProcessPath is taken from the current folder. When that folder does not
 * exist there is no main bundle (NULL). The main bundle is made on the first
 * CFBundleGetMainBundle (or lookup by identifier) and lives as long as the
 * process: retain and release do nothing on it, and it is not counted as a
 * live object (its info dictionary and URL are). Its executable URL is the
 * process's executable path itself.
 *
 * CFBundleGetBundleWithIdentifier finds the main bundle and every bundle
 * object that was created in the process and is still alive (the oldest
 * first); the caller does not own the result.
 *
 * Executables are loaded with dlopen (RTLD_NOW | RTLD_LOCAL) and stay
 * loaded when the bundle object goes away (function pointers taken from it
 * stay valid); function pointers come from dlsym. The main bundle's executable is the process itself.
 */
#ifndef CHROMA_CFBUNDLE_H
#define CHROMA_CFBUNDLE_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

CF_EXTERN_C_BEGIN

typedef struct __CFBundle *CFBundleRef;

/* Info-dictionary keys. */
CF_EXPORT const CFStringRef kCFBundleInfoDictionaryVersionKey;
CF_EXPORT const CFStringRef kCFBundleExecutableKey;
CF_EXPORT const CFStringRef kCFBundleIdentifierKey;
CF_EXPORT const CFStringRef kCFBundleVersionKey;
CF_EXPORT const CFStringRef kCFBundleDevelopmentRegionKey;
CF_EXPORT const CFStringRef kCFBundleNameKey;

CF_EXPORT CFTypeID CFBundleGetTypeID(void);

CF_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
CF_EXPORT CFBundleRef CFBundleGetMainBundle(void);
CF_EXPORT CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);

CF_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CF_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CF_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CF_EXPORT CFStringRef CFBundleGetDevelopmentRegion(CFBundleRef bundle);

CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
/* NULL when the bundle names no executable or the file does not exist. */
CF_EXPORT CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
/* name and type are joined as "name.type" (type may be NULL, or start with
 * "."); subDirName may be NULL. NULL when no such file exists. */
CF_EXPORT CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                           CFStringRef subDirName);

/* The value of key in the strings table <tableName>.strings ("Localizable"
 * when NULL), the table found as the resource of type "strings" is found
 * (so the first localization that has the table). Not found: a copy of value when value is
 * not NULL and not empty, else a copy of key. Always a new string owned by
 * the caller (NULL only when key is NULL). */
CF_EXPORT CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                                  CFStringRef tableName);

CF_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
CF_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
/* Closes the bundle's handle (dlclose). Releasing a bundle never unloads. */
CF_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle);
/* Loads the executable when needed; NULL when the symbol is not found. */
CF_EXPORT void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);

CF_EXTERN_C_END

#endif
