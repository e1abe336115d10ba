#pragma once
// Console windows for node classes, which run off the main thread: lines appended in the order
// of the calls, typing reported through three triggers. Part of the window module.
//
//   PimWindowText console = PimWindowText_make(); PimRetain(console);
//   PimWindowText_enableTriggers(console, onLine, onWord, onCharacter);
//   PimWindowText_appendLine(console, text);   // queued; returns at once
//   PimWindowText_close(console); PimRelease(console);
//
// Making, enabling, disabling and closing wait for the main thread: never call them on it.
#include "type/PimText.h"

class PimWindowTextInternal;
typedef PimWindowTextInternal *PimWindowText;

// A new console at heap count 0, fading in; null (logged) without GTK or on the main thread.
PimWindowText PimWindowText_make(void);
// The heap deallocator: deletes the window on the main thread.
void PimWindowText_destroy(void *window);
void PimWindowText_enableTriggers(PimWindowText window, void (*typedLine)(PimText), void (*typedWord)(PimText),
                                  void (*typedCharacter)(PimText));
void PimWindowText_disableTriggers(PimWindowText window);
// None appends an empty line.
void PimWindowText_appendLine(PimWindowText window, PimText text);
void PimWindowText_clear(PimWindowText window);
// Fades the window out (at once in full screen) and closes it.
void PimWindowText_close(PimWindowText window);
