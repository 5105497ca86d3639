# The saving step's failure tests need file systems that refuse writes, which
# only root can mount: win_save_mount_test runs through a wrapper that mounts
# them inside the Wine prefix, runs the program on Wine and unmounts them.
# The wrapper takes the place of the plain Wine loader for this one target.
set_property(TARGET win_save_mount_test PROPERTY CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_SOURCE_DIR}/save-mounts.sh)
