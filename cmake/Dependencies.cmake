# Libraries the system and its tests build against (all Debian packages,
# installed by .ci/run and tools/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
if(CHROMA_BENCH)
  find_package(benchmark REQUIRED)
endif()

# libcups: Debian's libcups2-dev has no pkg-config file.
find_library(CUPS_LIBRARY NAMES cups REQUIRED)
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
add_library(Chroma::cups INTERFACE IMPORTED)
target_link_libraries(Chroma::cups INTERFACE ${CUPS_LIBRARY})
target_include_directories(Chroma::cups INTERFACE ${CUPS_INCLUDE_DIR})

# Tcl 8.6, for its errno accessors only.
find_library(TCL_LIBRARY NAMES tcl8.6 tcl REQUIRED)
find_path(TCL_INCLUDE_DIR tcl.h PATHS /usr/include/tcl8.6 REQUIRED)
add_library(Chroma::tcl INTERFACE IMPORTED)
target_link_libraries(Chroma::tcl INTERFACE ${TCL_LIBRARY})
target_include_directories(Chroma::tcl INTERFACE ${TCL_INCLUDE_DIR})

find_package(EXPAT REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
find_package(X11 REQUIRED)
find_package(Java 17 REQUIRED COMPONENTS Development)
find_package(JNI REQUIRED)
include(UseJava)
