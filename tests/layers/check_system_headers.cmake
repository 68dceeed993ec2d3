# Fails when a core file outside src/core/platform/ includes a header of the operating system.
# Run by CTest with -DCORE=<src/core>. Outside the platform folder a core file may include only
# standard C++ headers (<vector>, <cstdio>, …), compiler intrinsics (<emmintrin.h>), the libraries
# of the design (Boost, libcurl, OpenSSL, RE2, date, simdjson, utf8proc) and the core's own
# "core/…" headers; anything else (<unistd.h>, <sys/…>, <windows.h>, <winsock2.h>, …) belongs in
# the platform folder, behind its interface.
set(libraries "^(boost|curl|openssl|re2|date)/" "^simdjson\\.h$" "^utf8proc\\.h$" "^[a-z0-9]*intrin\\.h$")

file(GLOB_RECURSE files ${CORE}/*.cpp ${CORE}/*.hpp ${CORE}/*.h)
list(FILTER files EXCLUDE REGEX "^${CORE}/platform/")
set(failures "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      # A standard C++ header has neither an extension nor a folder.
      set(allowed FALSE)
      if(NOT header MATCHES "[./]")
        set(allowed TRUE)
      endif()
      foreach(pattern IN LISTS libraries)
        if(header MATCHES "${pattern}")
          set(allowed TRUE)
        endif()
      endforeach()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
      string(REGEX MATCH "^core/" allowed "${header}")
    else()
      continue()
    endif()
    if(NOT allowed)
      file(RELATIVE_PATH name ${CORE} ${file})
      list(APPEND failures "${name}: ${header}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "System headers outside src/core/platform/ (move the calls behind the platform "
                      "interface):\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} core files outside the platform folder include no system header")
