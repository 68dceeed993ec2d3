# The libraries of a Windows build, as scripts/windows-core.sh installs them into
# VORNEX_WINDOWS_PREFIX: static, some without pkg-config files, so RE2 and utf8proc get the targets
# the Linux build takes from pkg-config, under the same names.
set(OPENSSL_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR ${VORNEX_WINDOWS_PREFIX})
find_package(re2 CONFIG REQUIRED)
add_library(PkgConfig::RE2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::RE2 INTERFACE re2::re2)
find_library(UTF8PROC_LIBRARY NAMES utf8proc REQUIRED)
find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
add_library(PkgConfig::UTF8PROC STATIC IMPORTED)
set_target_properties(PkgConfig::UTF8PROC PROPERTIES IMPORTED_LOCATION ${UTF8PROC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${UTF8PROC_INCLUDE_DIR} INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC)
# Boost's headers only, from their own folder: /usr/include stays out of the search path.
set(Boost_INCLUDE_DIR ${VORNEX_WINDOWS_PREFIX}/include)
# What the static libraries need from Windows, last on every link line whatever their order.
set(CMAKE_CXX_STANDARD_LIBRARIES
  "-lws2_32 -lmswsock -lcrypt32 -lbcrypt -ladvapi32 -luser32 -lshell32 -lole32 -lwinmm ${CMAKE_CXX_STANDARD_LIBRARIES}")
