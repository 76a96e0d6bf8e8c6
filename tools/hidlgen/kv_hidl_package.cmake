# kv_hidl_package(target PACKAGE name VERSION m.n OUTPUT libname HALS files...
#                 [ZERO_HASH IName...] [LIBS targets...] [SEARCH_DIRS dirs...])
#
# One interface package: runs tools/hidlgen at build time over the package's .hal files
# (HALS, relative to the calling directory) and builds the generated C++ into a shared
# library named OUTPUT (e.g. "vendor.korvane.hardware.hwtvmw@1.0") in /vendor/lib. The
# generated headers (<vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>, ...) are PUBLIC.
# ZERO_HASH names interfaces whose own hash is published as zeros. LIBS: the packages it
# imports (their targets). Packages are found under interfaces/ and SEARCH_DIRS (test
# packages live outside interfaces/).
find_program(KV_PYTHON3 python3 REQUIRED)
set(KV_HIDLGEN_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

function(kv_hidl_package target)
  cmake_parse_arguments(P "" "PACKAGE;VERSION;OUTPUT" "HALS;ZERO_HASH;LIBS;SEARCH_DIRS" ${ARGN})
  if(NOT P_PACKAGE OR NOT P_VERSION OR NOT P_HALS)
    message(FATAL_ERROR "kv_hidl_package(${target}): PACKAGE, VERSION and HALS are needed")
  endif()
  if(NOT P_OUTPUT)
    set(P_OUTPUT "${P_PACKAGE}@${P_VERSION}")
  endif()
  set(fq "${P_PACKAGE}@${P_VERSION}")
  set(gen ${CMAKE_BINARY_DIR}/gen/hidl/${fq})
  set(search ${CMAKE_SOURCE_DIR}/interfaces)
  set(args --package ${fq} --search-dir ${search})
  foreach(d ${P_SEARCH_DIRS})
    get_filename_component(absd ${d} ABSOLUTE)
    list(APPEND args --search-dir ${absd})
    file(GLOB_RECURSE more_hals CONFIGURE_DEPENDS ${absd}/*.hal)
    list(APPEND extra_hals ${more_hals})
  endforeach()
  foreach(z ${P_ZERO_HASH})
    list(APPEND args --zero-hash ${z})
  endforeach()

  set(hals "")
  foreach(h ${P_HALS})
    get_filename_component(abs ${h} ABSOLUTE)
    list(APPEND hals ${abs})
  endforeach()
  # A new or removed definition changes what a package outputs: configure again then.
  file(GLOB_RECURSE all_hals CONFIGURE_DEPENDS ${search}/*.hal)
  file(GLOB gen_sources CONFIGURE_DEPENDS ${KV_HIDLGEN_DIR}/*.py)

  execute_process(COMMAND ${KV_PYTHON3} ${KV_HIDLGEN_DIR}/hidlgen.py ${args} --list-outputs
                  OUTPUT_VARIABLE listed RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kv_hidl_package(${target}): ${err}")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  set(outputs "")
  set(sources "")
  foreach(rel ${listed})
    if(rel)
      list(APPEND outputs ${gen}/${rel})
      if(rel MATCHES "\\.cpp$")
        list(APPEND sources ${gen}/${rel})
      endif()
    endif()
  endforeach()

  # The package is made again when one of its own definitions, one of a package it
  # imports (the generator's depfile names them) or the generator changes; outputs whose
  # text stays the same keep their time, so only what uses a changed one is built again.
  set(stamp ${gen}/hidlgen.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${KV_PYTHON3} ${KV_HIDLGEN_DIR}/hidlgen.py ${args} --out ${gen} --stamp ${stamp} --depfile ${stamp}.d
    DEPENDS ${hals} ${gen_sources}
    DEPFILE ${stamp}.d
    COMMENT "hidlgen ${fq}"
    VERBATIM)
  add_custom_target(${target}_hidlgen DEPENDS ${stamp})
  set_source_files_properties(${outputs} PROPERTIES GENERATED TRUE)

  add_library(${target} SHARED ${sources})
  add_dependencies(${target} ${target}_hidlgen)
  kv_output_name(${target} "${P_OUTPUT}")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  target_include_directories(${target} PUBLIC ${gen}/include)
  target_link_libraries(${target} PUBLIC kv_hidl android::utils android::log ${P_LIBS})
endfunction()
