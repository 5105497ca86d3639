#pragma once
// Measuring texts in the current font and placing controls through the
// LayoutCursor, the template every control is created from.
#include <windows.h>

#include <cstdint>

#include "engine/state.h"

// The twelve arguments of CreateWindowExA, in the order of that call. The
// shell fills it with the main window's arguments to create that window;
// afterwards every child control is created from it.
struct WindowArgs {
  DWORD ExStyle;
  const char* ClassName;
  const char* WindowText;
  DWORD Style;
  int32_t X, Y, Width, Height;
  HWND Parent;
  UINT_PTR Id;  // menu or control id
  HINSTANCE Instance;
  void* Param;
};

extern WindowArgs LayoutCursor;

// CreateWindowExA with the cursor's twelve arguments.
HWND CreateWindowFromCursor();
// Creates the slot's control from the cursor with the slot's text, in the
// current font, and keeps its window in the slot.
HWND CreateSlotControl(ControlSlot& entry);

// Splits a record's texts into a table ended by an empty entry; returns the count.
uint32_t SplitTextList(TextList list, ControlSlot* table);
uint32_t SplitTextList(TextList list, const char** table);

// Styles the screen kinds give their controls.
inline constexpr DWORD STYLE_TEXT = WS_CHILD | WS_VISIBLE;                     // 0x50000000
inline constexpr DWORD STYLE_CENTRED_TEXT = WS_CHILD | WS_VISIBLE | SS_CENTER;  // 0x50000001
inline constexpr DWORD STYLE_RADIO_OPTION = WS_CHILD | WS_VISIBLE | BS_MULTILINE | BS_VCENTER | BS_RADIOBUTTON;
inline constexpr DWORD STYLE_CHECK_OPTION = WS_CHILD | WS_VISIBLE | BS_MULTILINE | BS_VCENTER | BS_AUTOCHECKBOX;
inline constexpr DWORD STYLE_SCALE_BUTTON = WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_BOTTOM | BS_RADIOBUTTON;
static_assert(STYLE_RADIO_OPTION == 0x50002C04 && STYLE_CHECK_OPTION == 0x50002C03);
static_assert(STYLE_SCALE_BUTTON == 0x58000804);

// Sets class, style and id of the cursor before a group of controls; every
// control gets WS_EX_NOPARENTNOTIFY.
void SetCursorKind(const char* className, DWORD style, UINT_PTR firstId);
void SetCursorBox(const Box& box);

SIZE TextExtent(const char* text);
int32_t WrappedHeight(const char* text, uint32_t width);
// texts: a null-terminated list of text pointers.
int32_t MaxWrappedHeight(const char* const* texts, uint32_t width);
struct WrappedExtent {
  int32_t Widest;
  int32_t Height;
};
WrappedExtent WrappedSize(const char* text, uint32_t width);

void PlaceOptionColumn(ControlSlot* first);
void PlaceScaleRow(ControlSlot* first, uint32_t count);
void PlaceScaleAnchors(ControlSlot* first, int32_t rowWidth);

// The pieces every questionnaire screen shares.
// Splits the record's texts into ControlSlots and locks drawing; returns the count.
uint32_t BeginScreenLayout(TextList texts);
// Entry 0: the hidden Continue button, 14 pt, centred at the Stage's bottom.
void PlaceStageContinueButton();
// Entry 1: the question or message, 14 pt, at the Stage's top, Stage wide.
void PlaceStageQuestion();
// Runs the layout-finished hook, then unlocks and paints at once.
void FinishScreenLayout();
using LayoutFinishedHook = void (*)();
// Called by FinishScreenLayout once a screen's controls are all placed and
// before it is painted: the lab build's layout overlay installs one to border
// the new controls. Null (the field build) calls nothing.
void SetLayoutFinishedHook(LayoutFinishedHook hook);
// The hook installed; run-time state, set only through SetLayoutFinishedHook.
extern LayoutFinishedHook LayoutFinished;
