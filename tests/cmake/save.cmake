# The saving step's failure tests need file systems that refuse writes, which
# only root can mount: win_save_mount_test runs through a wrapper that mounts
# them inside the Wine prefix, runs the program on Wine and unmounts them.
# The wrapper takes the place of the plain Wine loader for these targets; the
# session log's test needs its read-only folder too.
foreach(target win_save_mount_test win_session_log_readonly_test)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/save-mounts.sh)
endforeach()
