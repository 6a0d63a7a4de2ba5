# Link and install choices of the release build.
#
# The tool's cost is almost all process start-up, and most of that is the dynamic loader: every
# shared library it maps and relocates costs about as much again as the whole run of a static
# program. So the release tool is linked fully static, expat included. Sanitizer and fuzzer builds
# keep the defaults: their runtimes want shared libraries.

if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT TOLVANE_SANITIZE AND NOT TOLVANE_FUZZ)
  # Found before find_package(EXPAT) looks, which then takes this library as it is.
  find_library(EXPAT_LIBRARY NAMES libexpat.a expat)

  # Applied once the top-level directory has defined the tool.
  function(tolvane_apply_release_links)
    target_link_options(tolvane PRIVATE -static)
  endfunction()
  cmake_language(DEFER CALL tolvane_apply_release_links)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/docs/tolvane.1 DESTINATION share/man/man1)
