# Third-party libraries, all from Debian packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
# Debian's own package files of Boost: the FindBoost module of CMake 3.25 does not know Boost.URL
# and warns about it.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS json url)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
# The hall's allocator: jemalloc's per-thread caches keep malloc cheap on every worker and hand
# freed pages back on their own; glibc's malloc stays in the tests and tools.
pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
if(TIDEDECK_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TIDEDECK_BENCH)
  find_package(benchmark REQUIRED)
endif()

# One library per subsystem directory, made of every .cpp below it.
# An empty directory gives an interface library, so dependants link the same way.
function(tidedeck_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
