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
include(UseJava)
# JNI headers of the JDK that javac belongs to (the library is loaded by a
# JVM, never linked against one). libjawt is loaded at run time.
get_filename_component(CHROMA_JAVAC_REAL ${Java_JAVAC_EXECUTABLE} REALPATH)
get_filename_component(CHROMA_JDK_HOME ${CHROMA_JAVAC_REAL} DIRECTORY)
get_filename_component(CHROMA_JDK_HOME ${CHROMA_JDK_HOME} DIRECTORY)
find_path(JNI_INCLUDE_DIR jni.h PATHS ${CHROMA_JDK_HOME}/include NO_DEFAULT_PATH REQUIRED)
add_library(Chroma::jni INTERFACE IMPORTED)
target_include_directories(Chroma::jni INTERFACE ${JNI_INCLUDE_DIR} ${JNI_INCLUDE_DIR}/linux)
