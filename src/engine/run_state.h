#pragma once
// The run-time state of the program is kept by each module in objects of its
// own, beside its code, each defined with RUN_STATE. The linker gathers them
// into the one section .runstate between two markers (PE linkers sort the
// grouped sections .runstate$a, $m and $z by the part after the '$'), so that
// ZeroRunState clears every module's state in one memset before anything
// else runs: every value no step writes is 0 in the results.

#define RUN_STATE __attribute__((section(".runstate$m")))

// An inline object defined in a header is merged across files as a section
// of its own (COMDAT), which must hold nothing else: it takes a name of its
// own within the group.
#define RUN_STATE_INLINE(name) __attribute__((section(".runstate$m_" #name))) inline

// Zeroes every RUN_STATE object.
void ZeroRunState();
