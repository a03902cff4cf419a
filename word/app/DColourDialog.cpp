// The colour choice dialog (template 1051, menu bar 121).
#include "word/app/DColourDialog.h"

#include <vector>

#include "frame/ResourceModule.h"
#include "word/app/DWordDialog.h"

namespace quillset {

namespace {

// Index 40, one past the fixed palette. RunColourDialog puts a colour there that the palette lacks
// and raises count to 41, so the slot is laid out and painted for that run.
constexpr uint32_t kExtraSlot = kFixedColours;
// Swatches of 34 x 20 pixels on a 38 x 24 pitch from 4, 4.
constexpr int kMargin = 4;
constexpr int kSwatchWidth = 34;
constexpr int kSwatchHeight = 20;

// The palette as red, green, blue, eight to a row; kept as system colours (0x00BBGGRR).
constexpr uint32_t kPalette[kFixedColours] = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
    0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
    0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x999999,
    0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
    0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF};

// Swaps red and blue and leaves green in place: 0x993300 becomes 0x003399.
constexpr uint32_t SystemColour(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// A single static object shared by the procedure, the layout and the painting, so two dialogs open
// at once would share one selection. RunColourDialog has to set it up before the dialog starts.
struct ColourState {
  uint32_t palette[kFixedColours + 1];
  uint32_t count = kFixedColours;
  int selected = -1;
  HINSTANCE resources = nullptr;
  HWND menu_bar = nullptr;
  std::vector<RECT> cells;
};

// Converts the palette once, on first use. The extra slot keeps the last colour put there and
// stays hidden while count is 40.
ColourState& State() {
  static ColourState state = [] {
    ColourState made;
    for (uint32_t i = 0; i < kFixedColours; ++i) made.palette[i] = SystemColour(kPalette[i]);
    made.palette[kExtraSlot] = 0x00FFFFFF;
    return made;
  }();
  return state;
}

void MoveSelection(HWND dialog, UINT key) {
  ColourState& state = State();
  const int last = static_cast<int>(state.count) - 1;
  int next = state.selected;
  if (key == VK_LEFT && state.selected > 0) next = state.selected - 1;
  if (key == VK_RIGHT && state.selected < last) next = state.selected + 1;
  // Up and down look for the nearest cell with the same left edge, so they fit whatever row length
  // the layout gave. With eight to a row, down from 3 stops at 11, and down from 35 finds no match
  // and stays.
  if ((key == VK_UP || key == VK_DOWN) && !state.cells.empty() && state.selected >= 0) {
    const LONG left = state.cells[static_cast<size_t>(state.selected)].left;
    const int step = key == VK_UP ? -1 : 1;
    for (int i = state.selected + step; i >= 0 && i <= last; i += step) {
      if (state.cells[static_cast<size_t>(i)].left == left) {
        next = i;
        break;
      }
    }
  }
  if (next == state.selected) return;
  state.selected = next;
  HDC dc = GetDC(dialog);
  if (dc != nullptr) {
    PaintColourCells(dialog, dc);
    ReleaseDC(dialog, dc);
  }
}

}  // namespace

int SelectedColourIndex() { return State().selected; }

void LayoutColourCells(HWND dialog) {
  ColourState& state = State();
  RECT window{};
  GetWindowRect(dialog, &window);
  const LONG right_edge = window.right - window.left;
  state.cells.assign(state.count, RECT{});
  RECT cell{kMargin, kMargin, kMargin + kSwatchWidth, kMargin + kSwatchHeight};
  for (uint32_t i = 0; i < state.count; ++i) {
    state.cells[i] = cell;
    cell.left = cell.right + kMargin;
    cell.right = cell.left + kSwatchWidth;
    // At a width of 320 the eighth cell ends at 304 and the ninth would end at 342, so the ninth
    // starts a new row at 4, 28.
    if (cell.right > right_edge) {
      cell = RECT{kMargin, cell.bottom + kMargin, kMargin + kSwatchWidth, cell.bottom + kMargin + kSwatchHeight};
    }
  }
}

void PaintColourCells(HWND, HDC dc) {
  ColourState& state = State();
  if (state.cells.empty()) return;
  HPEN black = CreatePen(PS_SOLID, 2, 0x000000);
  HPEN white = CreatePen(PS_SOLID, 2, 0xFFFFFF);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ old_brush = GetCurrentObject(dc, OBJ_BRUSH);
  for (uint32_t i = 0; i < state.count; ++i) {
    const RECT& cell = state.cells[i];
    HBRUSH fill = CreateSolidBrush(state.palette[i]);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, fill);
    Rectangle(dc, cell.left, cell.top, cell.right, cell.bottom);
    // The hollow brush keeps the fill while the frame is drawn one pixel outside it. Unselected
    // cells get a white frame because it paints over the black one left by an earlier selection.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    SelectObject(dc, static_cast<int>(i) == state.selected ? black : white);
    Rectangle(dc, cell.left - 1, cell.top - 1, cell.right + 1, cell.bottom + 1);
    // A brush still selected into a device context must not be deleted, so the old one goes back
    // first; the pens are treated the same way after the loop.
    SelectObject(dc, old_brush);
    DeleteObject(fill);
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(black);
  DeleteObject(white);
}

INT_PTR ColourDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  ColourState& state = State();
  switch (message) {
    case WM_INITDIALOG:
      state.menu_bar = SetUpWordDialog(dialog, state.resources, 121, false);
      LayoutColourCells(dialog);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(dialog, &paint);
      if (dc != nullptr) PaintColourCells(dialog, dc);
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_COMMAND:
      if (CommandId(wparam) == kCommandOk || CommandId(wparam) == IDOK) EndDialog(dialog, kCommandOk);
      if (CommandId(wparam) == kCommandCancel || CommandId(wparam) == IDCANCEL) EndDialog(dialog, kCommandCancel);
      return TRUE;
    case WM_GETDLGCODE: {
      // The arrows move the frame; every other key is the dialog manager's.
      const auto* key = reinterpret_cast<const MSG*>(lparam);
      LONG_PTR answer = DLGC_WANTARROWS;
      // A null lparam is the general question, answered with a wish for the arrows. With a
      // message, the virtual keys 0x25 to 0x28 (left, up, right, down) are acted on here.
      if (key != nullptr) {
        answer = 0;
        if (key->message == WM_KEYDOWN && key->wParam >= VK_LEFT && key->wParam <= VK_DOWN) {
          MoveSelection(dialog, static_cast<UINT>(key->wParam));
        }
      }
      // A dialog procedure's return value just says the message was handled; the answer itself
      // travels in this window slot.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    case WM_DESTROY:
      state.cells.clear();
      DestroyDialogBar(&state.menu_bar);
      return TRUE;
    default:
      return FALSE;
  }
}

int RunColourDialog(HINSTANCE resources, HWND owner, uint32_t* colour) {
  if (colour == nullptr) return 0;
  ColourState& state = State();
  state.selected = -1;
  state.count = kFixedColours;
  state.resources = resources;
  for (uint32_t i = 0; i < kFixedColours && state.selected < 0; ++i) {
    if (state.palette[i] == *colour) state.selected = static_cast<int>(i);
  }
  if (state.selected < 0) {
    state.palette[kExtraSlot] = *colour;
    state.selected = static_cast<int>(kExtraSlot);
    state.count = kFixedColours + 1;
  }
  // A cancel or a dialog that fails to run leaves the caller's colour unchanged. After OK,
  // selected is a valid index, since the lookup or the extra slot has set it.
  if (RunModuleDialog(resources, 1051, owner, ColourDialogProc) != kCommandOk) return 0;
  *colour = state.palette[state.selected];
  return 1;
}

}  // namespace quillset
