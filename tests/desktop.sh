# Sourced by the wrappers that run a test program on Wine (run-on-wine.sh,
# save-mounts.sh): puts the program on the desktop CTest gave its test.
#
# make check and make test run two Wine sessions, each with a desktop of
# its own (scripts/two-desktops.sh); a test that shows windows takes one of
# them from CTest's resource pool (resource desktop, ids 1 and 2), and CTest
# names it in CTEST_RESOURCE_GROUP_0_DESKTOP ("id:2,slots:1"). Desktop 1 is
# the session the test was started in; desktop 2's display and prefix are in
# IATSTUDY_DESKTOP_2_DISPLAY and IATSTUDY_DESKTOP_2_PREFIX. Started any other
# way, a test runs in the session it was started in.
case "${CTEST_RESOURCE_GROUP_0_DESKTOP:-}" in
  id:2,*)
    if [ -z "${IATSTUDY_DESKTOP_2_DISPLAY:-}" ] || [ -z "${IATSTUDY_DESKTOP_2_PREFIX:-}" ]; then
      echo "desktop 2 was given, but no second Wine session is running" >&2
      exit 1
    fi
    export DISPLAY="$IATSTUDY_DESKTOP_2_DISPLAY" WINEPREFIX="$IATSTUDY_DESKTOP_2_PREFIX"
    ;;
esac
