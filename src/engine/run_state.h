#pragma once
// The run-time state of the program is kept by each module in objects of its
// own, beside its code, each defined with RUN_STATE. The linker gathers them
// into the one section .runstate between two markers (PE linkers sort the
// grouped sections .runstate$a, $m and $z by the part after the '$'), so that
// ZeroRunState clears every module's state in one memset before anything
// else runs: every value no step writes is 0 in the results.

// GCC gives a named section the flags of initialised data, so its zeros
// would be stored in the program file. The flags after the name ("bw": an
// uninitialised, writable section; the '#' turns GCC's own flags into an
// assembler comment) keep the run state out of the file, as .bss is.
#define RUN_STATE_SECTION(name) __attribute__((section(name ",\"bw\" #")))

#define RUN_STATE RUN_STATE_SECTION(".runstate$m")

// An inline object defined in a header is merged across files as a section
// of its own (COMDAT), which must hold nothing else: it takes a name of its
// own within the group.
#define RUN_STATE_INLINE(name) RUN_STATE_SECTION(".runstate$m_" #name) inline

// Zeroes every RUN_STATE object.
void ZeroRunState();
