#pragma once
// The LOGFONTA every study font is created from; shared with the PC check,
// which measures the same fonts. The point sizes are FontPoints
// (engine/placement.h).
#include <windows.h>

// Every font is this one with its own lfHeight (see FontHeight).
inline constexpr LOGFONTA FontTemplate = {
    0, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
    PROOF_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial"};
