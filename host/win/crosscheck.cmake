# Compiles the Windows-only host code and its resources with the MinGW-w64 cross compiler, so
# that a Linux build catches what would break the Windows one. Says it skipped when the cross
# compiler is not installed (scripts/install-deps installs it).
find_program(MINGW_CXX x86_64-w64-mingw32-g++)
find_program(MINGW_WINDRES x86_64-w64-mingw32-windres)
if(NOT MINGW_CXX OR NOT MINGW_WINDRES)
    message("SKIPPED: the MinGW-w64 cross compiler is not installed")
    return()
endif()
file(MAKE_DIRECTORY "${OUT}")
foreach(src "${SRC}/win/winhost.cpp" "${SRC}/hostrules.cpp")
    get_filename_component(stem "${src}" NAME_WE)
    execute_process(COMMAND "${MINGW_CXX}" -std=c++20 -Wall -Wextra -Wpedantic -Werror -municode
                            -c "${src}" -o "${OUT}/${stem}.o"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${src} does not compile for Windows")
    endif()
endforeach()
execute_process(COMMAND "${MINGW_WINDRES}" -I "${SRC}/win" "${SRC}/win/vitrana.rc" -O coff -o "${OUT}/vitrana.res.o"
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the Windows resources do not compile")
endif()
message("Windows host code and resources compile")
