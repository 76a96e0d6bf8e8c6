# Tests of the factory, analogue-channel, HDMI CEC, HDMI output and customer extension
# facades (included by CMakeLists.txt).
kv_test(facades_b_conformance_test
  SOURCES tests/facades_b_conformance_test.cpp tests/core_fake_service.cpp
  LIBS kv_tvclient)
kv_test(facades_b_edge_test
  SOURCES tests/facades_b_edge_test.cpp tests/core_fake_service.cpp
  LIBS kv_tvclient)
kv_test(facades_b_slots_test SOURCES tests/facades_b_slots_test.cpp LIBS kv_tvclient)
# End to end through the HAL host and the simulated middleware (its control socket).
kv_test(facades_b_cross_process_test TIMEOUT 120
  SOURCES tests/facades_b_cross_process_test.cpp
  LIBS kv_tvclient kv_tvservice kv_testing)
add_dependencies(facades_b_cross_process_test kvhalhost kv_hwtvmw_impl)
