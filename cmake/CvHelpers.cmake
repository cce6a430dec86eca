# Shared build rules of the project's libraries and tests.

set(CV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wnull-dereference)
foreach(cxx_only -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  list(APPEND CV_WARNINGS $<$<COMPILE_LANGUAGE:CXX>:${cxx_only}>)
endforeach()
# Compilers disagree on warnings at other optimisation levels, so only the project's own
# scripts and CI, which pin the compiler and flavour, turn them into errors.
if(CV_WERROR)
  list(APPEND CV_WARNINGS -Werror)
endif()

function(cv_apply_sanitizer)
  if(CV_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  elseif(CV_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(CV_SANITIZER STREQUAL "fuzzer")
    # Clang only: every library is instrumented for coverage, the harnesses link libFuzzer.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "CV_SANITIZER=fuzzer needs Clang (CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  elseif(NOT CV_SANITIZER STREQUAL "")
    message(FATAL_ERROR "CV_SANITIZER must be empty, address, thread or fuzzer")
  endif()
endfunction()

# A libFuzzer harness of a module's `fuzz/` folder; its seed corpus is `corpus/<target>/`
# there. Every harness joins the target "fuzzers".
function(cv_add_fuzzer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  cv_target_defaults(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${target})
endfunction()

# Our own code: warnings on (errors with CV_WERROR), symbols hidden unless exported.
function(cv_target_defaults target)
  target_compile_options(${target} PRIVATE ${CV_WARNINGS})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A shared library of the system: hidden symbols, an explicit export list (a linker
# version script naming exactly the exported functions), no undefined symbols, bound now.
function(cv_add_shared_library target)
  cmake_parse_arguments(ARG "" "EXPORTS;OUTPUT_NAME" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  cv_target_defaults(${target})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  set(link_opts -Wl,--no-undefined -Wl,-z,now)
  if(ARG_EXPORTS)
    list(APPEND link_opts -Wl,--version-script=${ARG_EXPORTS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
  endif()
  if(CV_SANITIZER)
    list(REMOVE_ITEM link_opts -Wl,--no-undefined)  # sanitizer runtimes resolve at load
  endif()
  target_link_options(${target} PRIVATE ${link_opts})
endfunction()

# The environment changes for tests that run under umockdev's preload library, as
# umockdev-wrapper runs a program. A sanitizer's runtime has to come first in the preload list.
function(cv_umockdev_environment out)
  set(preload libumockdev-preload.so.0)
  set(runtime "")
  if(CV_SANITIZER STREQUAL "address")
    set(runtime libasan.so)
  elseif(CV_SANITIZER STREQUAL "thread")
    set(runtime libtsan.so)
  endif()
  if(runtime)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(preload "${path}:${preload}")
  endif()
  set(${out} "LD_PRELOAD=set:${preload}" PARENT_SCOPE)
endfunction()

# A GoogleTest program beside the code it tests. LABELS "threads" marks tests that the
# ThreadSanitizer run repeats; PRELOAD umockdev runs it under umockdev's preload library;
# SERIAL runs its tests alone (they measure how long waits take); LOCK names a resource that
# its tests hold one at a time with every other test naming it (the camera engine, which one
# process of the user runs at a time).
function(cv_add_test target)
  cmake_parse_arguments(ARG "SERIAL" "PRELOAD;LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  cv_target_defaults(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_PRELOAD STREQUAL "umockdev")
    cv_umockdev_environment(changes)
    list(APPEND props ENVIRONMENT_MODIFICATION "${changes}")
  elseif(ARG_PRELOAD)
    message(FATAL_ERROR "cv_add_test: PRELOAD knows only umockdev")
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# A C host that loads a library of the system at run time (platform/tests/DlopenHost.h), uses
# it and ends normally. Each of its stages runs twice, with and without dlclose before the end,
# and passes on the exit status alone: a library whose end faults fails it. It runs in the C
# locale whatever the developer's, as on a machine without LANG: what the libraries allocate
# as they load depends on the locale, and the run should be the same on every machine.
function(cv_add_dlopen_host target)
  cmake_parse_arguments(ARG "" "LIBRARY;LOCK" "SOURCES;STAGES;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  cv_target_defaults(${target})
  set_target_properties(${target} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                               ${PROJECT_SOURCE_DIR}/platform/tests)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${target} ${ARG_LIBRARY})
  foreach(stage ${ARG_STAGES})
    foreach(ending close keep)
      set(name ${target}_${stage}_${ending})
      add_test(NAME ${name} COMMAND ${target} $<TARGET_FILE:${ARG_LIBRARY}> ${stage} ${ending})
      set_tests_properties(${name} PROPERTIES TIMEOUT 120
                                              ENVIRONMENT "LC_ALL=C;${ARG_ENVIRONMENT}")
      # LeakSanitizer finds the loaded libraries' thread-local blocks through the threads'
      # vectors of them, not by watching __tls_get_addr: this compiler's runtime takes the 16
      # bytes before a block that starts 16 bytes into a page (a size's first chunk) for glibc's
      # header, reads its own chunk header there and faults scanning the bounds it made of it.
      if(CV_SANITIZER STREQUAL "address")
        set_tests_properties(${name} PROPERTIES
          ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=path_list_append:intercept_tls_get_addr=0")
      endif()
      if(ARG_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
      endif()
      if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
      endif()
    endforeach()
  endforeach()
endfunction()
