# Flash access, boot arguments and partition tables, and the spread-spectrum and clock
# controls: part of libkv_common_sys. Included by common/CMakeLists.txt after the
# kv_common_sys target is declared.
target_sources(kv_common_sys PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/kv_bootargs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/kv_flash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/kv_ss.cpp)


# ---------------------------------------------------------------- test devices
# Each test sandbox gets its boot arguments (/proc/cmdline) and /sys/block from here.
set(kv_flash_data ${CMAKE_CURRENT_BINARY_DIR}/flash_data)
set(kv_flash_cmdline_parts ${kv_flash_data}/cmdline_parts)
set(kv_flash_cmdline_mtd ${kv_flash_data}/cmdline_mtd)
set(kv_flash_cmdline_none ${kv_flash_data}/cmdline_none)
set(kv_flash_sysblock ${kv_flash_data}/sys_block)
file(WRITE ${kv_flash_cmdline_parts}
  "console=ttyAMA0,115200 blkdevparts=mmcblk0:1M(fastboot),2M(misc),-(userdata);sdda:-(card) mtdparts=mtd0:1M(boot),4M(kernel),-(rest)\n")
file(WRITE ${kv_flash_cmdline_mtd} "console=ttyAMA0,115200 mtdparts=mtd0:1M(boot),4M(kernel),-(rest)\n")
file(WRITE ${kv_flash_cmdline_none} "console=ttyAMA0,115200 root=/dev/mtdblock2 androidboot.mtdparts=mtd0:1M(boot)\n")
# Sizes in 512-byte blocks: mtd0 64 MiB, mmcblk0 16 MiB, sdda 8 MiB, mtd5 1 MiB; the
# others are broken on purpose (0, not a number, too many digits, too large for bytes).
foreach(chip_blocks "mtd0=131072\n" "mmcblk0=32768\n" "sdda=16384\n" "mtd5=  2048 \n" "mtd1=0\n" "mtd2=12abc\n"
                    "mtd3=99999999999999999999\n" "mtd4=36028797018963968\n" "mtd6=36028797018963969\n")
  string(FIND "${chip_blocks}" "=" eq)
  string(SUBSTRING "${chip_blocks}" 0 ${eq} chip)
  math(EXPR eq "${eq} + 1")
  string(SUBSTRING "${chip_blocks}" ${eq} -1 blocks)
  file(WRITE ${kv_flash_sysblock}/${chip}/size "${blocks}")
endforeach()

# A device with chips above 2 GiB (/dev/block/mmcblk0 6 GiB, mtd0 4 GiB), where only the
# length limit of one transfer refuses 2 GiB.
set(kv_flash_cmdline_big ${kv_flash_data}/cmdline_big)
set(kv_flash_sysblock_big ${kv_flash_data}/sys_block_big)
file(WRITE ${kv_flash_cmdline_big} "console=ttyAMA0,115200 blkdevparts=mmcblk0:-(bigemmc) mtdparts=mtd0:-(bigspi)\n")
file(WRITE ${kv_flash_sysblock_big}/mmcblk0/size "12582912\n")
file(WRITE ${kv_flash_sysblock_big}/mtd0/size "8388608\n")

set(kv_flash_test_libs kv_common_sys kv_sdk_sim kv_simkernel kv_os kv_testing android::log)
set(kv_flash_parts_args --cmdline ${kv_flash_cmdline_parts} --sysblock ${kv_flash_sysblock})

kv_test(kv_common_bootargs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/bootargs_test.cpp
  LIBS ${kv_flash_test_libs}
  RUNNER_ARGS ${kv_flash_parts_args}
  ARGS --gtest_filter=-NoPartArgs.*)
target_include_directories(kv_common_bootargs_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
# The same tests in a device whose boot arguments name no partitions.
add_test(NAME kv_common_bootargs_none_test
  COMMAND ${KV_SANDBOX} --device ${KV_DEVICE_DIR} --cmdline ${kv_flash_cmdline_none} --sysblock ${kv_flash_sysblock}
          -- $<TARGET_FILE:kv_common_bootargs_test> --gtest_filter=NoPartArgs.*)
set_tests_properties(kv_common_bootargs_none_test PROPERTIES TIMEOUT 120)

kv_test(kv_common_flash_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/flash_test.cpp
  LIBS ${kv_flash_test_libs}
  RUNNER_ARGS ${kv_flash_parts_args}
  ARGS --gtest_filter=-FlashBig.*)
add_dependencies(kv_common_flash_test kv_flash_drivers)
add_test(NAME kv_common_flash_big_test
  COMMAND ${KV_SANDBOX} --device ${KV_DEVICE_DIR} --cmdline ${kv_flash_cmdline_big} --sysblock ${kv_flash_sysblock_big}
          -- $<TARGET_FILE:kv_common_flash_test> --gtest_filter=FlashBig.*)
set_tests_properties(kv_common_flash_big_test PROPERTIES TIMEOUT 120)

kv_test(kv_common_ss_test INPROCESS_KERNEL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ss_test.cpp
  LIBS ${kv_flash_test_libs}
  RUNNER_ARGS ${kv_flash_parts_args}
  ARGS --gtest_filter=-SsOtherBoot.*)
# A device booted from SPI flash: the eMMC controls do nothing.
add_test(NAME kv_common_ss_other_boot_test
  COMMAND ${KV_SANDBOX} --device ${KV_DEVICE_DIR} --cmdline ${kv_flash_cmdline_mtd} --sysblock ${kv_flash_sysblock}
          -- $<TARGET_FILE:kv_common_ss_test> --gtest_filter=SsOtherBoot.*)
set_tests_properties(kv_common_ss_other_boot_test PROPERTIES TIMEOUT 120)
