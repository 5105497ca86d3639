// The run state: every module keeps its own beside its code, the shell lists
// every object in one place, and one call clears the objects a run starts
// from zero while the tables filled before the run keep their contents.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/layout.h"
#include "engine/session_copy.h"
#include "engine/session_log_state.h"
#include "engine/state.h"
#include "iat/iat_block.h"
#include "iat/random.h"
#include "labtools/labtools.h"
#include "shell/run_state.h"

namespace {

template <class T>
RunStateObject PartOf(const char* name, T& object) {
  return {name, &object, sizeof object};
}

bool AllBytesAre(const RunStateObject& part, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(part.Bytes);
  for (size_t i = 0; i < part.Size; ++i)
    if (bytes[i] != value) return false;
  return true;
}

bool HookRan = false;
void NoteHook() { HookRan = true; }

TEST(RunState, OneCallZeroesEveryObjectOnTheListAndEachModulesState) {
  // Every object on the list, and by name each module's state the program
  // relies on being zero.
  std::vector<RunStateObject> parts(ResetObjects().begin(), ResetObjects().end());
  const RunStateObject modules[] = {
      PartOf("engine", State),          PartOf("session copy", SessionCopy),     PartOf("session log", SessionLog),
      PartOf("IAT block", IatBlock),    PartOf("random generator", RandomState), PartOf("lab tools", LabTools),
      PartOf("layout hook", LayoutFinished),
  };
  parts.insert(parts.end(), std::begin(modules), std::end(modules));
  for (const RunStateObject& part : parts) std::memset(part.Bytes, 0xA5, part.Size);
  SetLayoutFinishedHook(NoteHook);

  ResetRunState();

  for (const RunStateObject& part : parts) EXPECT_TRUE(AllBytesAre(part, 0)) << part.Name;
  // The layout's hook is gone: finishing a layout calls nothing.
  FinishScreenLayout();
  EXPECT_FALSE(HookRan) << "the layout-finished hook survived";
}

TEST(RunState, TablesWithContentsOfTheirOwnAreKept) {
  const WindowArgs before = LayoutCursor;
  LayoutCursor.ClassName = "BUTTON";
  LayoutCursor.Width = 123;
  ResetRunState();
  EXPECT_STREQ(LayoutCursor.ClassName, "BUTTON");
  EXPECT_EQ(LayoutCursor.Width, 123);
  LayoutCursor = before;

  for (const RunStateObject& kept : KeptObjects()) {
    std::vector<unsigned char> saved(kept.Size);
    std::memcpy(saved.data(), kept.Bytes, kept.Size);
    std::memset(kept.Bytes, 0x5A, kept.Size);
    ResetRunState();
    EXPECT_TRUE(AllBytesAre(kept, 0x5A)) << kept.Name << " was cleared";
    std::memcpy(kept.Bytes, saved.data(), kept.Size);
  }
}

TEST(RunState, NoObjectIsListedTwice) {
  std::set<std::string> names;
  std::set<const void*> places;
  for (const auto& list : {ResetObjects(), KeptObjects()}) {
    for (const RunStateObject& object : list) {
      EXPECT_GT(object.Size, 0u) << object.Name;
      EXPECT_TRUE(names.insert(object.Name).second) << object.Name << " is listed twice";
      EXPECT_TRUE(places.insert(object.Bytes).second) << object.Name << " shares its bytes with another entry";
    }
  }
}

}  // namespace
