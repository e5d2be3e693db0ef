# Shared build settings for every target of the player.
add_library(player_flags INTERFACE)
target_compile_options(player_flags INTERFACE -Wall -Wextra -Wpedantic)
# Every test links the static libraries: their debug information stays once in the objects' .dwo files
# instead of a copy in each of two hundred executables, and compressed, so a test run fits on a small disk.
target_compile_options(player_flags INTERFACE -gz)
target_link_options(player_flags INTERFACE -gz)
if(NOT PLAYER_FUZZ)
    target_compile_options(player_flags INTERFACE -gsplit-dwarf)
endif()
if(PLAYER_WERROR)
    target_compile_options(player_flags INTERFACE -Werror)
endif()
if(PLAYER_SANITIZE)
    # Undefined behaviour stops the program like a memory error does, instead of printing and going on.
    target_compile_options(player_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                                  -fno-omit-frame-pointer)
    target_link_options(player_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
if(PLAYER_FUZZ)
    # Coverage for libFuzzer in every library; a sanitizer's finding ends the run as a crash.
    # clang 14 cannot emit the function-type check's prologue in inline (comdat) functions.
    target_compile_options(player_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                  -fno-sanitize=function -fno-sanitize-recover=undefined
                                                  -fno-omit-frame-pointer)
    target_link_options(player_flags INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(player_flags INTERFACE "${PROJECT_SOURCE_DIR}/src")
if(PLAYER_SHARED_LIBS)
    # Shared QML modules register their types as their library loads: there is no static plugin to import.
    target_compile_definitions(player_flags INTERFACE PLAYER_SHARED_LIBS)
    set(PLAYER_LIBRARY_TYPE SHARED)
else()
    set(PLAYER_LIBRARY_TYPE STATIC)
endif()

# player_add_library(<name> SOURCES ... [LIBS ...])  ->  library player_<name> (static unless PLAYER_SHARED_LIBS)
function(player_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(player_${name} ${PLAYER_LIBRARY_TYPE} ${ARG_SOURCES})
    target_link_libraries(player_${name} PUBLIC player_flags ${ARG_LIBS})
endfunction()

# player_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [DRAWS])
# DRAWS: the test shows Qt Quick views (or starts the player), whose leaks at exit lie in Qt.
# Tests run offscreen unless labelled xvfb; every test gets its own temporary HOME-like folders
# through QStandardPaths' test mode, which the tests switch on themselves.
function(player_add_test name)
    cmake_parse_arguments(ARG "DRAWS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE player_flags Qt6::Test ${ARG_LIBS})
    if(PLAYER_SANITIZE)
        # Linked at a fixed address, a test carries no run-time relocation for each of the sanitizer's
        # global descriptors: a third smaller on disk, which the sanitizer build needs most.
        target_link_options(${name} PRIVATE -no-pie)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    # Views draw without a depth buffer, as the player draws them.
    set(env "PLAYER_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output" "PLAYER_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "PLAYER_STAGE_DIR=${PLAYER_STAGE_DIR}" "QSG_NO_DEPTH_BUFFER=1")
    if(NOT "xvfb" IN_LIST ARG_LABELS)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
        list(APPEND ARG_LABELS offscreen)
    endif()
    if(PLAYER_SANITIZE)
        # Leaks fail the test too; the suppressions name only leaks inside Qt itself. Qt is built without
        # frame pointers, so only the slow unwinder sees the Qt frames that the suppressions name; it
        # makes every allocation several times dearer, so only tests that draw pay for it.
        # Player processes that a test starts inherit these. The speech library reads its voice list with
        # strstr over the whole reply: checked, each call measures the whole buffer, and thousands of
        # voices take minutes, so strstr goes unchecked.
        set(fast_unwind 1)
        if(ARG_DRAWS)
            set(fast_unwind 0)
        endif()
        list(APPEND env
             "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:intercept_strstr=0:fast_unwind_on_malloc=${fast_unwind}"
             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
             "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# player_used_libraries(<out> <files>...): the player libraries that the files include
# ("#include "<lib>/...") and the QML modules they import (PLAYER_IMPORT_QML_MODULE(<Lib>)), with the
# modules' static plugins where the libraries are static.
function(player_used_libraries out)
    set(found "")
    foreach(f ${ARGN})
        file(STRINGS ${f} lines REGEX "^[ \t]*(#[ \t]*include[ \t]+\"[a-z]+/|PLAYER_IMPORT_QML_MODULE\\()")
        foreach(line ${lines})
            if(line MATCHES "PLAYER_IMPORT_QML_MODULE\\(([A-Za-z]+)\\)")
                string(TOLOWER ${CMAKE_MATCH_1} lib)
                if(lib STREQUAL "shell")
                    set(lib appshell)
                endif()
                if(TARGET player_${lib} OR lib STREQUAL "appshell")
                    list(APPEND found player_${lib})
                    if(NOT PLAYER_SHARED_LIBS)
                        list(APPEND found player_${lib}plugin)
                    endif()
                endif()
            elseif(line MATCHES "\"([a-z]+)/")
                if(CMAKE_MATCH_1 STREQUAL "app")
                    list(APPEND found player_appshell)
                elseif(TARGET player_${CMAKE_MATCH_1})
                    list(APPEND found player_${CMAKE_MATCH_1})
                endif()
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()
