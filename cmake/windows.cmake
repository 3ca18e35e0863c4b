# The Windows build, cross-compiled on Linux (the `windows` preset): finds the
# Qt built for MinGW-w64 and sets up Wine to run the tests. Included from the
# top-level CMakeLists.txt before Qt is looked for.
#
# The Qt is, in this order:
#   - the folder named by the environment variable TALTROVE_MINGW_QT (or the
#     cache variable of that name): a Qt 6.4 or newer for x86_64 MinGW-w64,
#     holding bin/, lib/cmake/Qt6/ and plugins/;
#   - else the archive TALTROVE_MINGW_QT_ARCHIVE (the preset names
#     ../shared/toolchains/qt6-mingw64-6.4.2.tar.xz beside this tree),
#     unpacked once into this build folder.

# Unpacks `archive` into the folder `into`, again only when the archive
# changes (its path, size or time).
function(taltrove_unpack_once archive into)
    file(TIMESTAMP "${archive}" archive_time "%Y-%m-%dT%H:%M:%S" UTC)
    file(SIZE "${archive}" archive_size)
    set(stamp "${archive} ${archive_size} ${archive_time}")
    set(old_stamp "")
    if(EXISTS "${into}/unpacked-from.txt")
        file(READ "${into}/unpacked-from.txt" old_stamp)
    endif()
    if(NOT old_stamp STREQUAL stamp)
        message(STATUS "Unpacking ${archive}")
        file(REMOVE_RECURSE "${into}")
        file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${into}")
        file(WRITE "${into}/unpacked-from.txt" "${stamp}")
    endif()
endfunction()

set(TALTROVE_MINGW_QT "$ENV{TALTROVE_MINGW_QT}" CACHE PATH
    "A Qt for x86_64 MinGW-w64 (bin/, lib/cmake/Qt6/, plugins/); empty: unpack TALTROVE_MINGW_QT_ARCHIVE")
set(TALTROVE_MINGW_QT_ARCHIVE "${PROJECT_SOURCE_DIR}/../shared/toolchains/qt6-mingw64-6.4.2.tar.xz" CACHE FILEPATH
    "Archive of a Qt for x86_64 MinGW-w64, used when TALTROVE_MINGW_QT is empty")

set(how_to_provide "Either set TALTROVE_MINGW_QT to a Qt 6.4 or newer built for x86_64 MinGW-w64 \
(the folder holding bin/Qt6Core.dll, lib/cmake/Qt6/ and plugins/), or put its archive at \
${TALTROVE_MINGW_QT_ARCHIVE} (the path can be changed with -DTALTROVE_MINGW_QT_ARCHIVE=...).")

if(TALTROVE_MINGW_QT)
    get_filename_component(qt_dir "${TALTROVE_MINGW_QT}" ABSOLUTE)
    if(NOT EXISTS "${qt_dir}/lib/cmake/Qt6/Qt6Config.cmake")
        message(FATAL_ERROR "TALTROVE_MINGW_QT is ${qt_dir}, which holds no Qt 6 "
            "(lib/cmake/Qt6/Qt6Config.cmake is missing). ${how_to_provide}")
    endif()
else()
    if(NOT EXISTS "${TALTROVE_MINGW_QT_ARCHIVE}")
        message(FATAL_ERROR "The Windows build needs Qt built for MinGW-w64, and none was found: "
            "TALTROVE_MINGW_QT is not set and there is no ${TALTROVE_MINGW_QT_ARCHIVE}. ${how_to_provide}")
    endif()
    set(unpacked "${CMAKE_BINARY_DIR}/mingw-qt")
    taltrove_unpack_once("${TALTROVE_MINGW_QT_ARCHIVE}" "${unpacked}")
    file(GLOB qt_config LIST_DIRECTORIES false "${unpacked}/*/lib/cmake/Qt6/Qt6Config.cmake")
    if(NOT qt_config)
        message(FATAL_ERROR "${TALTROVE_MINGW_QT_ARCHIVE} holds no Qt 6 "
            "(no <folder>/lib/cmake/Qt6/Qt6Config.cmake in it). ${how_to_provide}")
    endif()
    list(GET qt_config 0 qt_config)
    string(REGEX REPLACE "/lib/cmake/Qt6/Qt6Config.cmake$" "" qt_dir "${qt_config}")
endif()
set(TALTROVE_WINDOWS_QT_DIR "${qt_dir}")
message(STATUS "Windows Qt: ${TALTROVE_WINDOWS_QT_DIR}")

# libarchive built for MinGW-w64, with its compression libraries as DLLs of
# their own: the folder TALTROVE_MINGW_LIBARCHIVE (holding bin/libarchive.dll,
# include/archive.h and lib/libarchive.dll.a), else the archive beside the
# Qt's, unpacked once into this build folder.
set(TALTROVE_MINGW_LIBARCHIVE "$ENV{TALTROVE_MINGW_LIBARCHIVE}" CACHE PATH
    "libarchive for x86_64 MinGW-w64 (bin/, include/, lib/); empty: unpack TALTROVE_MINGW_LIBARCHIVE_ARCHIVE")
set(TALTROVE_MINGW_LIBARCHIVE_ARCHIVE
    "${PROJECT_SOURCE_DIR}/../shared/toolchains/libarchive-mingw64-3.6.2.tar.xz" CACHE FILEPATH
    "Archive of libarchive for x86_64 MinGW-w64, used when TALTROVE_MINGW_LIBARCHIVE is empty")
if(TALTROVE_MINGW_LIBARCHIVE)
    get_filename_component(libarchive_dir "${TALTROVE_MINGW_LIBARCHIVE}" ABSOLUTE)
else()
    if(NOT EXISTS "${TALTROVE_MINGW_LIBARCHIVE_ARCHIVE}")
        message(FATAL_ERROR "The Windows build needs libarchive built for MinGW-w64, and none was found: "
            "set TALTROVE_MINGW_LIBARCHIVE to its folder, or put its archive at ${TALTROVE_MINGW_LIBARCHIVE_ARCHIVE}.")
    endif()
    set(unpacked "${CMAKE_BINARY_DIR}/mingw-libarchive")
    taltrove_unpack_once("${TALTROVE_MINGW_LIBARCHIVE_ARCHIVE}" "${unpacked}")
    set(libarchive_dir "${unpacked}/libarchive-mingw64")
endif()
if(NOT EXISTS "${libarchive_dir}/bin/libarchive.dll" OR NOT EXISTS "${libarchive_dir}/include/archive.h")
    message(FATAL_ERROR "${libarchive_dir} holds no libarchive for MinGW-w64 (bin/libarchive.dll, include/archive.h).")
endif()
set(TALTROVE_WINDOWS_LIBARCHIVE_DIR "${libarchive_dir}")
# libarchive.dll and the compression DLLs it loads, all deployed beside the
# program.
file(GLOB TALTROVE_WINDOWS_LIBARCHIVE_DLLS "${libarchive_dir}/bin/*.dll")
message(STATUS "Windows libarchive: ${TALTROVE_WINDOWS_LIBARCHIVE_DIR}")

# libsndfile built for MinGW-w64, which decodes the sounds: the folder
# TALTROVE_MINGW_SNDFILE (holding bin/libsndfile-1.dll, include/sndfile.h and
# lib/cmake/SndFile/), else the archive beside the Qt's, unpacked once into
# this build folder. The program loads the DLL on the first sound it looks at.
set(TALTROVE_MINGW_SNDFILE "$ENV{TALTROVE_MINGW_SNDFILE}" CACHE PATH
    "libsndfile for x86_64 MinGW-w64 (bin/, include/, lib/); empty: unpack TALTROVE_MINGW_SNDFILE_ARCHIVE")
set(TALTROVE_MINGW_SNDFILE_ARCHIVE
    "${PROJECT_SOURCE_DIR}/../shared/toolchains/libsndfile-mingw64-1.2.0.tar.xz" CACHE FILEPATH
    "Archive of libsndfile for x86_64 MinGW-w64, used when TALTROVE_MINGW_SNDFILE is empty")
if(TALTROVE_MINGW_SNDFILE)
    get_filename_component(sndfile_dir "${TALTROVE_MINGW_SNDFILE}" ABSOLUTE)
else()
    if(NOT EXISTS "${TALTROVE_MINGW_SNDFILE_ARCHIVE}")
        message(FATAL_ERROR "The Windows build needs libsndfile built for MinGW-w64, and none was found: "
            "set TALTROVE_MINGW_SNDFILE to its folder, or put its archive at ${TALTROVE_MINGW_SNDFILE_ARCHIVE}.")
    endif()
    set(unpacked "${CMAKE_BINARY_DIR}/mingw-sndfile")
    taltrove_unpack_once("${TALTROVE_MINGW_SNDFILE_ARCHIVE}" "${unpacked}")
    set(sndfile_dir "${unpacked}/libsndfile-mingw64")
endif()
if(NOT EXISTS "${sndfile_dir}/bin/libsndfile-1.dll" OR NOT EXISTS "${sndfile_dir}/include/sndfile.h")
    message(FATAL_ERROR "${sndfile_dir} holds no libsndfile for MinGW-w64 (bin/libsndfile-1.dll, include/sndfile.h).")
endif()
set(TALTROVE_WINDOWS_SNDFILE_DIR "${sndfile_dir}")
# It needs no other DLL.
set(TALTROVE_WINDOWS_SNDFILE_DLL "${sndfile_dir}/bin/libsndfile-1.dll")
message(STATUS "Windows libsndfile: ${TALTROVE_WINDOWS_SNDFILE_DIR}")

# The toolchain keeps find_package() inside its find roots: add the Qt,
# libarchive and libsndfile to them. moc, rcc and uic come from this
# machine's Qt of the same version.
list(APPEND CMAKE_FIND_ROOT_PATH "${TALTROVE_WINDOWS_QT_DIR}" "${TALTROVE_WINDOWS_LIBARCHIVE_DIR}"
    "${TALTROVE_WINDOWS_SNDFILE_DIR}")
list(APPEND CMAKE_PREFIX_PATH "${TALTROVE_WINDOWS_QT_DIR}" "${TALTROVE_WINDOWS_LIBARCHIVE_DIR}"
    "${TALTROVE_WINDOWS_SNDFILE_DIR}")
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, for moc, rcc and uic")
endif()

# ---------------------------------------------------------------------------
# Wine runs the test programs (through run-under-wine.sh), in a Wine prefix
# of the build's own that the test fixture `wine` makes and stops (see
# tests/CMakeLists.txt).
if(TALTROVE_BUILD_TESTS)
    find_program(TALTROVE_WINE NAMES wine wine64 PATHS /usr/lib/wine)
    find_program(TALTROVE_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
    if(NOT TALTROVE_WINE OR NOT TALTROVE_WINESERVER)
        message(FATAL_ERROR "The Windows tests run under Wine, which is not installed "
            "(on Debian: apt-get install wine wine64), or configure with -DTALTROVE_BUILD_TESTS=OFF.")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR
        "${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh;${TALTROVE_WINE};${TALTROVE_WINESERVER}")
    set(TALTROVE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")

    # Z:\ is the Linux root in every Wine prefix.
    set(TALTROVE_WINE_ROOT "Z:")
    function(taltrove_wine_path out path)
        string(REPLACE "/" "\\" native "${path}")
        set(${out} "Z:${native}" PARENT_SCOPE)
    endfunction()
    taltrove_wine_path(qt_bin "${TALTROVE_WINDOWS_QT_DIR}/bin")
    taltrove_wine_path(qt_plugins "${TALTROVE_WINDOWS_QT_DIR}/plugins")
    taltrove_wine_path(libarchive_bin "${TALTROVE_WINDOWS_LIBARCHIVE_DIR}/bin")
    taltrove_wine_path(sndfile_bin "${TALTROVE_WINDOWS_SNDFILE_DIR}/bin")

    # Wine hands no variable named QT_* to a Windows program; WINEQT_* reaches
    # it without the WINE. The Qt DLLs, the MinGW runtime, libarchive's
    # DLLs and libsndfile's are found through WINEPATH, the plugins through QT_PLUGIN_PATH. No dialog may
    # ever open: Wine would offer to install Mono and Gecko otherwise.
    set(TALTROVE_WINE_ENVIRONMENT
        "WINEPREFIX=${TALTROVE_WINE_PREFIX}"
        "WINEDEBUG=-all"
        "WINEDLLOVERRIDES=mscoree,mshtml="
        "WINEPATH=${qt_bin}"
        # More folders for WINEPATH, which run-under-wine.sh appends: a ";"
        # cannot pass through a test's environment list, so "|" stands for it.
        "TALTROVE_WINEPATH_MORE=${libarchive_bin}|${sndfile_bin}"
        "WINEQT_PLUGIN_PATH=${qt_plugins}"
        "WINEQT_QPA_PLATFORM=offscreen"
        "WINEQT_FORCE_STDERR_LOGGING=1"
        "WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/liberation2")
endif()
