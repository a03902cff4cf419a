// The colour choice: a grid of swatches the dialog draws itself, moved through with the arrow
// keys; OK takes the framed swatch.
#pragma once

#include <cstdint>

#include "host/Host.h"

namespace quillset {

inline constexpr uint32_t kFixedColours = 40;

// colour (0x00BBGGRR) in and, on OK, out: 1 then, else 0.  A colour none of the 40 is takes
// a 41st swatch for the run.
int RunColourDialog(HINSTANCE resources, HWND owner, uint32_t* colour);
INT_PTR ColourDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void LayoutColourCells(HWND dialog);
void PaintColourCells(HWND dialog, HDC dc);
// The swatch now framed (for the tests).
int SelectedColourIndex();

}  // namespace quillset
