# Compiler cache, warnings and sanitizers for every target of the tree.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Precompiled headers need these sloppiness settings to be cacheable.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Coroutine frames trip false positives in g++ 12.
  add_compile_options(-Wno-mismatched-new-delete -Wno-maybe-uninitialized -Wno-dangling-pointer)
endif()

if(TIDEDECK_SANITIZE)
  # Undefined behaviour ends the program, so a test that meets it fails instead of passing
  # with a line in its output.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
if(TIDEDECK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # GCC warns at each std::atomic_thread_fence (inside Boost.Asio's headers) that the
  # sanitizer does not model fences: about the library, once per batch, so not shown.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()

# Symbols in stack traces of error lines.
add_link_options(-rdynamic)

# lld links the programs several times faster than the default linker, the test programs with
# their debug info above all (scripts/setup.sh installs it).
find_program(TIDEDECK_LLD ld.lld)
if(TIDEDECK_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Unity build: the sources of a target are compiled in batches of eight, so the headers they
# share (Asio, Beast, gtest, the codec) are read and their templates instantiated once per
# batch instead of once per file. File-local names must then differ between the files of a
# target. -DTIDEDECK_UNITY=OFF compiles every file on its own.
if(TIDEDECK_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

if(TIDEDECK_FUZZ)
  # Coverage instrumentation for every library the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (TIDEDECK_FUZZ OR TIDEDECK_SANITIZE))
  # clang 14 cannot emit the function-type check's prologue for coroutines ("Cannot represent
  # a difference across sections"); the rest of UBSan stays on.
  add_compile_options(-fno-sanitize=function)
endif()
