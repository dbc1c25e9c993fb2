# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors

# libsoxr for the way back's resampling (BATCHWAV_RESAMPLE, in CMakeLists.txt). A native shared
# build asks pkg-config (soxr.pc) first; a static or cross build looks for the library itself,
# since the build machine's soxr.pc names its own shared library, and a static one takes only
# libsoxr.a, which needs nothing but the C library's libm when built without OpenMP.
set(batchwav_soxr_found FALSE)
if(NOT BATCHWAV_RESAMPLE STREQUAL "OFF")
  if(NOT BATCHWAV_STATIC AND NOT CMAKE_CROSSCOMPILING AND NOT SOXR_LIBRARY)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(SOXR QUIET IMPORTED_TARGET soxr)
      if(SOXR_FOUND)
        target_link_libraries(batchwav PRIVATE PkgConfig::SOXR)
        set(batchwav_soxr_found TRUE)
        set(batchwav_soxr_how "pkg-config: soxr ${SOXR_VERSION}")
      endif()
    endif()
  endif()
  if(NOT batchwav_soxr_found)
    if(BATCHWAV_STATIC OR MINGW)
      set(batchwav_soxr_names libsoxr.a)
    else()
      set(batchwav_soxr_names soxr)
    endif()
    find_path(SOXR_INCLUDE_DIR soxr.h)
    find_library(SOXR_LIBRARY NAMES ${batchwav_soxr_names})
    if(SOXR_INCLUDE_DIR AND SOXR_LIBRARY)
      target_include_directories(batchwav SYSTEM PRIVATE ${SOXR_INCLUDE_DIR})
      target_link_libraries(batchwav PRIVATE ${SOXR_LIBRARY})
      if(NOT WIN32)
        target_link_libraries(batchwav PRIVATE m)
      endif()
      set(batchwav_soxr_found TRUE)
      set(batchwav_soxr_how "${SOXR_LIBRARY}")
    endif()
  endif()
endif()
if(batchwav_soxr_found)
  target_compile_definitions(batchwav PRIVATE BATCHWAV_RESAMPLE=1)
  message(STATUS "batchwav: resamples with libsoxr (${batchwav_soxr_how})")
elseif(BATCHWAV_RESAMPLE STREQUAL "ON")
  message(FATAL_ERROR "BATCHWAV_RESAMPLE=ON: libsoxr not found (Debian: libsoxr-dev; for a "
                      "static build, scripts/build-soxr makes libsoxr.a: give SOXR_INCLUDE_DIR and "
                      "SOXR_LIBRARY)")
else()
  message(STATUS "batchwav: no resampling: libsoxr not found (BATCHWAV_RESAMPLE=${BATCHWAV_RESAMPLE})")
endif()
