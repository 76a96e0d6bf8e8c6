# Tests of the picture, audio, source manager, system setting, 3D video and PC adjustment
# facades (included by CMakeLists.txt). The table tests run the real bridge and the
# simulated middleware inside the test process; the cross-process test goes through the
# HAL host.
foreach(facade picture audio sourcemanager systemsetting video3d pcsetting)
  kv_test(facades_a_${facade}_test
    SOURCES tests/facades_a_${facade}_test.cpp tests/facades_a_support.cpp
    LIBS kv_tvclient kv_hwtvmw_impl kv_tvservice kv_hidl)
endforeach()

kv_test(facades_a_cross_process_test TIMEOUT 120
  SOURCES tests/facades_a_cross_process_test.cpp
  LIBS kv_tvclient kv_tvservice kv_testing)
add_dependencies(facades_a_cross_process_test kvhalhost kv_hwtvmw_impl)

kv_test(facades_a_edge_test
  SOURCES tests/facades_a_edge_test.cpp tests/facades_a_support.cpp
  LIBS kv_tvclient kv_hwtvmw_impl kv_tvservice kv_hidl)

kv_test(facades_a_slots_test SOURCES tests/facades_a_slots_test.cpp LIBS kv_tvclient)
