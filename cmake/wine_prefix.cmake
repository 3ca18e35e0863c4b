# The Wine prefix the Windows tests run in, as a CTest fixture:
#   cmake -DACTION=start|stop -DWINE=<wine> -DWINESERVER=<wineserver> -P wine_prefix.cmake
# with WINEPREFIX (and the rest of the tests' Wine settings) in the
# environment. "start" makes the prefix the first time; "stop" ends its
# wineserver and every Wine process in it, so that nothing outlives the run.

if(NOT DEFINED ENV{WINEPREFIX} OR "$ENV{WINEPREFIX}" STREQUAL "")
    message(FATAL_ERROR "WINEPREFIX is not set: the tests never use the user's own Wine prefix")
endif()
set(prefix "$ENV{WINEPREFIX}")

# Whatever ran in the prefix before (a run on a display, say) goes first: a
# program started while a wineserver without a display is alive, or the
# other way round, may show nothing and never end.
execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
if(ACTION STREQUAL "stop")
    # -k ends the processes; -w waits until the server itself is gone.
    execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 60 RESULT_VARIABLE ignored)
    return()
endif()

if(EXISTS "${prefix}/system.reg")
    return()
endif()
message(STATUS "Making the Wine prefix ${prefix}")
file(MAKE_DIRECTORY "${prefix}")
string(TIMESTAMP started "%s")
execute_process(COMMAND "${WINE}" wineboot --init TIMEOUT 600 RESULT_VARIABLE result)
execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 120 RESULT_VARIABLE ignored)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
if(NOT result EQUAL 0 OR NOT EXISTS "${prefix}/system.reg")
    file(REMOVE_RECURSE "${prefix}")
    message(FATAL_ERROR "wineboot could not make the Wine prefix ${prefix} (${result})")
endif()
message(STATUS "Made in ${seconds} s")
