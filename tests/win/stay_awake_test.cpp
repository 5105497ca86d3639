// The study window keeps the PC and its display awake from its creation to
// its end, and gives the PC back its own idle rules afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/state.h"
#include "shell/window.h"

namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;

// A call without ES_CONTINUOUS leaves a continuous request as it is and
// returns it.
EXECUTION_STATE Requested() { return SetThreadExecutionState(0); }

TEST(StayAwake, FromTheWindowsCreationToItsEnd) {
  EXPECT_EQ(Requested() & ES_CONTINUOUS, 0u) << "kept awake before the study started";
  InitState();
  const HWND window = CreateMainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Requested(), kAwake);
  DestroyWindow(window);
  EXPECT_EQ(Requested(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS)) << "still kept awake after the end";
}

}  // namespace
