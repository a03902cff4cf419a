// Dialog templates in the platform's binary layout, read with bounds: the classic form
// (DLGTEMPLATE and DLGITEMTEMPLATE records, a font with DS_SETFONT) and the extended form
// (version 1 and the 0xFFFF signature in its first two words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::dialogs {

// Predefined control classes by the ordinal a template may name them with.
enum : uint16_t {
  kClassButton = 0x80,
  kClassEdit = 0x81,
  kClassStatic = 0x82,
  kClassListBox = 0x83,
  kClassScrollBar = 0x84,
  kClassComboBox = 0x85,
};

// A name or ordinal field of a template (menu, class, text).
struct NameOrOrdinal {
  bool is_ordinal = false;
  uint16_t ordinal = 0;
  std::u16string name;
};

struct DialogItemTemplate {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  NameOrOrdinal class_name;
  NameOrOrdinal text;
  std::vector<uint8_t> creation_data;
  // The class's name: ordinals map to "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR",
  // "COMBOBOX".
  std::u16string ClassName() const;
};

struct DialogTemplate {
  bool extended = false;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal class_name;
  std::u16string title;
  bool has_font = false;
  uint16_t point_size = 0;
  uint16_t weight = 0;
  bool italic = false;
  std::u16string face;
  std::vector<DialogItemTemplate> items;
};

constexpr uint32_t kDsSetFont = 0x40;
constexpr uint32_t kDsShellFont = 0x48;

// Reads a template of at most size bytes (which must start 4-aligned, as the layout's word
// alignment counts from the template's start).  False when it is cut short or malformed;
// nothing is read past data + size.  Item counts above 1000 are refused.
bool ParseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out,
                         size_t* used = nullptr);

}  // namespace host::dialogs
