// The run state: every module keeps its own beside its code, and one call
// clears all of it at start-up. A module's object left out of the run
// state's section keeps its bytes here.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/layout.h"
#include "engine/session_copy.h"
#include "engine/state.h"
#include "iat/iat_block.h"
#include "iat/random.h"
#include "labtools/labtools.h"

namespace {

struct Part {
  const char* Name;
  void* Bytes;
  size_t Size;
};

template <class T>
Part PartOf(const char* name, T& object) {
  return {name, &object, sizeof object};
}

bool AllZero(const Part& part) {
  const auto* bytes = static_cast<const unsigned char*>(part.Bytes);
  for (size_t i = 0; i < part.Size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

bool HookRan = false;
void NoteHook() { HookRan = true; }

TEST(RunState, OneCallZeroesEveryModulesState) {
  const Part parts[] = {
      PartOf("engine", State),        PartOf("session copy", SessionCopy), PartOf("IAT block", IatBlock),
      PartOf("random generator", RandomState), PartOf("lab tools", LabTools),
  };
  for (const Part& part : parts) std::memset(part.Bytes, 0xA5, part.Size);
  SetLayoutFinishedHook(NoteHook);

  ZeroRunState();

  for (const Part& part : parts) EXPECT_TRUE(AllZero(part)) << part.Name;
  // The layout's hook is gone: finishing a layout calls nothing.
  FinishScreenLayout();
  EXPECT_FALSE(HookRan) << "the layout-finished hook survived";
}

TEST(RunState, TablesWithContentsOfTheirOwnAreKept) {
  const WindowArgs before = LayoutCursor;
  LayoutCursor.ClassName = "BUTTON";
  LayoutCursor.Width = 123;
  ZeroRunState();
  EXPECT_STREQ(LayoutCursor.ClassName, "BUTTON");
  EXPECT_EQ(LayoutCursor.Width, 123);
  LayoutCursor = before;
}

}  // namespace
