# Project-wide build helpers: warnings, sanitizers, and the library/test/bench/fuzz target shapes.

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(TV_IS_CLANG ON)
else()
  set(TV_IS_CLANG OFF)
endif()

if(TV_FUZZ AND NOT TV_IS_CLANG)
  message(FATAL_ERROR "TV_FUZZ needs clang (libFuzzer)")
endif()
if(TV_THREAD_SANITIZE AND (TV_SANITIZE OR TV_FUZZ OR NOT TV_IS_CLANG))
  message(FATAL_ERROR "TV_THREAD_SANITIZE needs clang, without TV_SANITIZE and TV_FUZZ")
endif()

# Instrumentation applies to everything we compile, including the test and fuzz programs.
if(TV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(TV_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Our own code is compiled with the common warnings; third-party headers come in as SYSTEM includes. The project's
# checks (./test, CI) make them errors with TV_WARNINGS_AS_ERRORS; a user's build only shows them.
function(tv_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TV_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tv_add_library(<name> DIRS <folder>...): a static library of every .cpp in the folders.
function(tv_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  tv_target_warnings(${name})
  tv_isa_source_flags(${sources})
endfunction()

# Vector kernels live in sources named after their instruction set and are compiled for it alone; they run only
# after the instruction-set choice (tvisa/tv_isa.h) has allowed that set.
function(tv_isa_source_flags)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(source MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx2")
    elseif(source MATCHES "_adx\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mbmi2;-madx")
    elseif(source MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512vl")
    elseif(source MATCHES "_ifma\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512ifma;-mavx512vl")
    endif()
  endforeach()
endfunction()

# tv_add_test_suite(<name> <folder under tests/> LIBS ...): one GoogleTest program per subsystem.
function(tv_add_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  add_executable(${name} ${sources})
  tv_target_warnings(${name})
  target_link_libraries(${name} PRIVATE tv_test_support ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# tv_add_thread_test(<name> <test program> <test pattern>... [EXCEPT <test pattern>...]): the program's tests that
# run threads, as the CTest entry <name> with the label "threads". Only a ThreadSanitizer build
# (TV_THREAD_SANITIZE) has them; its target tv_thread_tests builds the programs they need, and ./test runs them
# with "ctest -L threads".
function(tv_add_thread_test name program)
  if(NOT TV_THREAD_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  string(JOIN ":" filter ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_EXCEPT)
    string(JOIN ":" except ${ARG_EXCEPT})
    string(APPEND filter "-${except}")
  endif()
  add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES LABELS threads WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT TARGET tv_thread_tests)
    add_custom_target(tv_thread_tests)
  endif()
  add_dependencies(tv_thread_tests ${program})
endfunction()

# tv_add_thread_program(<name> SOURCES <source>... LIBS ...): a small test program of only the sources whose tests
# run threads, for the ThreadSanitizer build, where a whole suite would cost more to build than its threaded tests
# are worth. The sources stay in their suites for every other build.
function(tv_add_thread_program name)
  if(NOT TV_THREAD_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  tv_target_warnings(${name})
  target_link_libraries(${name} PRIVATE tv_test_support ${ARG_LIBS})
endfunction()

# tv_add_bench(<name> <source> LIBS ...)
function(tv_add_bench name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  tv_target_warnings(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()

# tv_add_fuzzer(<name> <source> LIBS ... SEEDS <dir>... [DEPENDS <target>...] [INCLUDES <dir>...]): a fuzz target
# and its seed folders (and folders of finds), with the targets that make seeds at build time and the target's
# own include folders. With TV_FUZZ it is a libFuzzer program, listed in fuzz_targets.txt so that ./test runs each
# one briefly. With the tests, the CTest entry fuzz_replay_<name> runs every seed once through the target: the
# libFuzzer program given the files by name (TvFuzzReplay.cmake), or in a build without libFuzzer the program
# <name>_replay, the target with a small driver (fuzz/replay_main.cpp).
function(tv_add_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "LIBS;SEEDS;DEPENDS;INCLUDES" ${ARGN})
  set(programs)
  if(TV_FUZZ)
    add_executable(${name} ${source})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    list(APPEND programs ${name})
    string(REPLACE ";" " " seeds "${ARG_SEEDS}")
    set_property(GLOBAL APPEND_STRING PROPERTY TV_FUZZ_TARGETS "${CMAKE_CURRENT_BINARY_DIR}/${name} ${seeds}\n")
    set(replay ${CMAKE_COMMAND} -P "${CMAKE_SOURCE_DIR}/cmake/TvFuzzReplay.cmake" $<TARGET_FILE:${name}>)
  elseif(TV_TESTS)
    # The driver is built once for every target.
    if(NOT TARGET tv_fuzz_replay_main)
      add_library(tv_fuzz_replay_main OBJECT "${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp")
      tv_target_warnings(tv_fuzz_replay_main)
    endif()
    add_executable(${name}_replay ${source} $<TARGET_OBJECTS:tv_fuzz_replay_main>)
    list(APPEND programs ${name}_replay)
    set(replay ${name}_replay)
  endif()
  if(TV_TESTS)
    add_test(NAME fuzz_replay_${name} COMMAND ${replay} ${ARG_SEEDS})
    set_tests_properties(fuzz_replay_${name} PROPERTIES SKIP_REGULAR_EXPRESSION "no seeds: ")
  endif()
  foreach(program IN LISTS programs)
    tv_target_warnings(${program})
    target_link_libraries(${program} PRIVATE ${ARG_LIBS})
    if(ARG_INCLUDES)
      target_include_directories(${program} PRIVATE ${ARG_INCLUDES})
    endif()
    if(ARG_DEPENDS)
      add_dependencies(${program} ${ARG_DEPENDS})
    endif()
  endforeach()
endfunction()

# Resources compiled into programs and built-in modules.
include(TvResources)

# tv_add_x11_test(<name> <test program> <gtest filter> [SCREEN <width>x<height>x<depth>] [DPI <pixels per inch>]
# [WINDOW_MANAGER]): the program's tests of the filter on real X11 windows, under a virtual display of that screen
# (1280x1024x24 unless given) and resolution (96 unless given). Without xvfb-run they are skipped with a message, except under CI, where ./test has installed it (package
# xvfb) and its absence is an error. With WINDOW_MANAGER the tests run a window manager on the display, as every
# desktop has one: openbox, whose file they find in TV_WINDOW_MANAGER; without it the entry is skipped in the same
# way (package openbox).
function(tv_add_x11_test name program filter)
  cmake_parse_arguments(ARG "WINDOW_MANAGER" "SCREEN;DPI" "" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1280x1024x24)
  endif()
  if(NOT ARG_DPI)
    set(ARG_DPI 96)
  endif()
  find_program(TV_XVFB_RUN xvfb-run)
  set(environment "TV_PRESENTATION=x11")
  set(missing "")
  if(NOT TV_XVFB_RUN)
    set(missing "xvfb-run not found (package xvfb)")
  endif()
  if(ARG_WINDOW_MANAGER)
    find_program(TV_OPENBOX openbox)
    if(TV_OPENBOX)
      list(APPEND environment "TV_WINDOW_MANAGER=${TV_OPENBOX}")
    elseif(NOT missing)
      set(missing "openbox not found (package openbox)")
    endif()
  endif()
  if(NOT missing)
    # Each entry looks for a free display number from a number of its own, and the entries run one at a time, so
    # that two virtual displays started together never take the same number.
    get_property(number GLOBAL PROPERTY TV_X11_SERVER_NUMBER)
    if(NOT number)
      set(number 120)
    endif()
    math(EXPR next "${number} + 1")
    set_property(GLOBAL PROPERTY TV_X11_SERVER_NUMBER ${next})
    # The server is not reset when its last client leaves: the tests connect and leave one after another (the
    # program they start, their own look at the display), and a connection made during a reset fails.
    add_test(NAME ${name}
             COMMAND ${TV_XVFB_RUN} -a -n ${number} -s "-screen 0 ${ARG_SCREEN} -dpi ${ARG_DPI} -noreset" $<TARGET_FILE:${program}>
                     --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" RESOURCE_LOCK tv_virtual_display)
  elseif("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${missing}; ./test installs it")
  else()
    add_test(NAME ${name} COMMAND sh -c "echo '${missing}: ${name} is skipped'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
