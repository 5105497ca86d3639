#pragma once
// Which of the two programs is being built. The build system defines
// IATSTUDY_LAB_BUILD as 1 for iatstudy-lab and 0 for iatstudy-field; code asks
// the constexpr flag instead of testing the macro.
#ifndef IATSTUDY_LAB_BUILD
#error "IATSTUDY_LAB_BUILD must be defined by the build"
#endif

inline constexpr bool kLabBuild = IATSTUDY_LAB_BUILD != 0;

// Screen titles name the screens in the lab build's Goto menu; the field build
// carries the empty text instead.
constexpr const char* ScreenTitle(const char* title) { return kLabBuild ? title : ""; }
