# Project-wide build rules: warnings, the device tree, Debian's Android libraries,
# and the helpers every directory uses to declare deliverables and tests.

# ---------------------------------------------------------------- flags
add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-strict-aliasing)
# libbacktrace (pulled in by libutils) needs p7zip's 7z.so when linking.
add_link_options(-Wl,-rpath-link,/usr/lib/p7zip -Wl,--no-undefined-version)

if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ---------------------------------------------------------------- device tree
# The build lays out the device's file system; sim/run shows it at the device paths.
set(KV_DEVICE_DIR ${CMAKE_BINARY_DIR}/device CACHE INTERNAL "")
set(KV_VENDOR_LIB ${KV_DEVICE_DIR}/vendor/lib CACHE INTERNAL "")
set(KV_VENDOR_HW ${KV_DEVICE_DIR}/vendor/lib/hw CACHE INTERNAL "")
set(KV_VENDOR_BIN ${KV_DEVICE_DIR}/vendor/bin CACHE INTERNAL "")
set(KV_TEST_BIN ${CMAKE_BINARY_DIR}/tests-bin CACHE INTERNAL "")
# Libraries and plug-ins only tests use: outside the device tree, placed by those tests.
set(KV_TEST_LIB ${KV_TEST_BIN}/lib CACHE INTERNAL "")
set(KV_SANDBOX ${CMAKE_SOURCE_DIR}/sim/run CACHE INTERNAL "")
foreach(d vendor/lib vendor/lib/hw vendor/bin vendor/etc system/etc system/fonts system/bin
          atv data/vendor data/property mnt kernel/sys_block)
  file(MAKE_DIRECTORY ${KV_DEVICE_DIR}/${d})
endforeach()
file(MAKE_DIRECTORY ${KV_TEST_BIN})

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KV_VENDOR_LIB})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KV_VENDOR_BIN})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/archive)

# Binaries find their libraries where the device keeps them: they run inside the device
# sandbox (sim/run), never straight from the build tree.
set(KV_DEVICE_RPATH "/vendor/lib;/vendor/lib/hw;/usr/lib/i386-linux-gnu/android")
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "${KV_DEVICE_RPATH}")
add_link_options(-Wl,-rpath-link,${KV_VENDOR_LIB} -Wl,-rpath-link,/usr/lib/i386-linux-gnu/android)

# ---------------------------------------------------------------- dependencies
set(KV_ANDROID_INC /usr/include/android)
set(KV_ANDROID_LIB /usr/lib/i386-linux-gnu/android)
foreach(lib utils log cutils base backtrace)
  add_library(android::${lib} SHARED IMPORTED GLOBAL)
  set_target_properties(android::${lib} PROPERTIES
    IMPORTED_LOCATION ${KV_ANDROID_LIB}/lib${lib}.so
    IMPORTED_NO_SONAME OFF)
  # Debian's Android headers are system headers so that their warnings do not hide ours.
  target_include_directories(android::${lib} SYSTEM INTERFACE ${KV_ANDROID_INC})
endforeach()

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(benchmark QUIET)
find_package(PNG QUIET)
find_package(tinyxml2 QUIET)

# ---------------------------------------------------------------- helpers
# kv_output_name(target name): give a target the deliverable's file name exactly
# ("vendor.korvane.hardware.hwtvmw@1.0-impl" -> vendor.korvane.hardware.hwtvmw@1.0-impl.so,
# "libkvtvclient" -> libkvtvclient.so, "kvquickplay" -> kvquickplay).
function(kv_output_name target name)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
endfunction()

# kv_needed_first(target libs...): whatever links one of the Android libraries android::<lib>
# gets target as a needed library ahead of that library, so the loader binds the symbols
# both define to target's.
function(kv_needed_first target)
  foreach(lib ${ARGN})
    # One group: CMake would drop a second, identical --push-state of another target's.
    set_property(TARGET android::${lib} APPEND PROPERTY INTERFACE_LINK_OPTIONS
      "SHELL:-Wl,--push-state,--no-as-needed $<TARGET_FILE:${target}> -Wl,--pop-state")
    set_property(TARGET android::${lib} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${target})
  endforeach()
endfunction()

# kv_hw_library(target name sources...): a passthrough implementation in /vendor/lib/hw.
function(kv_hw_library target name)
  add_library(${target} SHARED ${ARGN})
  kv_output_name(${target} "${name}")
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KV_VENDOR_HW})
endfunction()

# kv_test_fixture(target...): libraries only tests use stay out of the device image; a
# test that needs one places it (RUNNER_ARGS --place $<TARGET_FILE:target>:/vendor/lib/...).
function(kv_test_fixture)
  set_target_properties(${ARGN} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KV_TEST_LIB})
  # A build tree of before keeps no copy in the image.
  foreach(t ${ARGN})
    get_target_property(name ${t} OUTPUT_NAME)
    get_target_property(prefix ${t} PREFIX)
    if(NOT name)
      set(name ${t})
    endif()
    if(prefix STREQUAL "prefix-NOTFOUND")
      set(prefix lib)
    endif()
    file(REMOVE ${KV_VENDOR_LIB}/${prefix}${name}.so ${KV_VENDOR_HW}/${prefix}${name}.so)
  endforeach()
endfunction()

# kv_test(name SOURCES ... [LIBS ...] [ARGS ...] [TIMEOUT s] [NO_MAIN]):
# a GoogleTest executable that CTest runs inside a device sandbox of its own.
# RUNNER_ARGS: sim/run options for its sandbox (e.g. --place SRC:DST).
# Run one by hand: sim/run -- build/tests-bin/<name> [--gtest_filter=...]
function(kv_test name)
  cmake_parse_arguments(T "NO_MAIN;INPROCESS_KERNEL" "TIMEOUT" "SOURCES;LIBS;ARGS;RUNNER_ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock Threads::Threads)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KV_TEST_BIN})
  # What the sandbox needs for this test (files placed into the device) goes beside the
  # executable as <name>.sandbox, which sim/run reads, so a test run by hand gets it too.
  if(T_RUNNER_ARGS)
    list(JOIN T_RUNNER_ARGS "\n" kv_runner_text)
    file(GENERATE OUTPUT ${KV_TEST_BIN}/${name}.sandbox CONTENT "${kv_runner_text}\n")
  endif()
  add_test(NAME ${name}
           COMMAND ${KV_SANDBOX} --device ${KV_DEVICE_DIR} -- $<TARGET_FILE:${name}> ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Unit tests that hand handlers to the drivers run them in their own process.
  if(T_INPROCESS_KERNEL)
    target_link_libraries(${name} PRIVATE kv_simkernel_inprocess)
  endif()
endfunction()

# kv_device_file(src dst): place a file of the source tree into the device tree
# (dst relative to the device root, e.g. system/etc/config.xml).
function(kv_device_file src dst)
  get_filename_component(abs ${src} ABSOLUTE)
  configure_file(${abs} ${KV_DEVICE_DIR}/${dst} COPYONLY)
endfunction()

# kv_device_daemon(path socket): a daemon of the simulated device (path inside the
# device, e.g. /system/bin/hwbinderd) that sim/run starts before every command and
# waits for until /dev/socket/<socket> exists. Started in declaration order.
function(kv_device_daemon path socket)
  set_property(GLOBAL APPEND PROPERTY KV_DEVICE_DAEMONS "${path} ${socket}")
endfunction()

# kv_device_node(path...): device nodes that the simulated kernel serves, shown under
# /dev of the device (sim/run puts a character device at each).
function(kv_device_node)
  set_property(GLOBAL APPEND PROPERTY KV_DEVICE_NODES ${ARGN})
endfunction()

# kv_sim_driver_module(target sources...): simulated kernel drivers, as a module that the
# host OS device layer loads from /vendor/lib/simkernel/ on first use (host only).
function(kv_sim_driver_module target)
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE kv_simkernel)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KV_VENDOR_LIB}/simkernel)
endfunction()
