#include "shell/run_state.h"

#include <cstring>
#include <type_traits>

#include "engine/layout.h"
#include "engine/sealed_saving.h"
#include "engine/session_copy.h"
#include "engine/session_log_state.h"
#include "engine/state.h"
#include "iat/iat_block.h"
#include "iat/random.h"
#include "labtools/labtools.h"

namespace {

template <class Object>
constexpr RunStateObject Listed(const char* name, Object& object) {
  static_assert(std::is_trivially_copyable_v<Object>, "zeroed byte by byte");
  return {name, &object, sizeof object};
}

// The objects a run starts from zero, each in its module's own source.
constexpr RunStateObject kResetObjects[] = {
    Listed("State", State),                    // engine/state: record, window, display, screen shown
    Listed("SessionCopy", SessionCopy),        // engine/session_copy: the incomplete copy's paths
    Listed("SessionLog", SessionLog),          // engine/session_log: the log's buffers
    Listed("LayoutFinished", LayoutFinished),  // engine/layout: the lab overlay's hook
    Listed("IatBlock", IatBlock),              // iat/iat_block: keys accepted, the red X
    Listed("RandomState", RandomState),        // iat/random: the generator
    Listed("LabTools", LabTools),              // labtools/labtools.h: the menu and the overlay
};

// Tables the shell fills before the run.
constexpr RunStateObject kKeptObjects[] = {
    Listed("LayoutCursor", LayoutCursor),  // engine/layout: the main window's arguments, then each control's
    Listed("SealedSaving", SealedSaving),  // engine/sealed_saving: the lab's key, loaded before the run
};

}  // namespace

std::span<const RunStateObject> ResetObjects() { return kResetObjects; }

std::span<const RunStateObject> KeptObjects() { return kKeptObjects; }

void ResetRunState() {
  for (const RunStateObject& object : kResetObjects) std::memset(object.Bytes, 0, object.Size);
}
