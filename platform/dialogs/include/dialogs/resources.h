// Resources of a program: dialog templates (layout in dialog units), string
// table, icons and the version record. A program describes them once as
// constant tables and hands them to its application object.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dialogs/types.h"

enum class ControlKind {
  Picture,        // static picture (bitmap) control, painted by its owner
  PushButton,     // push button
  DefPushButton,  // the default push button (the Enter key presses it)
  Edit,           // one-line edit box
  Text,           // static text, left aligned
  Icon,           // static icon control showing an icon resource
};

// Edit box style: scrolls the text horizontally as it grows (the system's
// own definition where there is one).
#ifndef ES_AUTOHSCROLL
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
#endif

struct ControlTemplate {
  int32_t id = 0;
  ControlKind kind = ControlKind::Text;
  int16_t x = 0;  // position and size in dialog units
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
  std::string_view text;  // UTF-8; '&' marks the mnemonic of a button
  uint32_t style = 0;
  UINT imageId = 0;  // icon resource of an Icon control
};

struct DialogTemplate {
  UINT id = 0;
  std::string_view caption;
  std::string_view fontFace;
  int32_t pointSize = 9;
  int16_t cx = 0;  // client area in dialog units
  int16_t cy = 0;
  bool systemMenu = true;
  bool minimizeBox = false;
  std::span<const ControlTemplate> controls;
};

struct StringResource {
  UINT id = 0;
  std::string_view text;
};

// An icon drawn as rows of characters; every character names a colour of
// the palette (0xAARRGGBB).
struct IconPaletteEntry {
  char key = ' ';
  uint32_t argb = 0;
};

struct IconResource {
  UINT id = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::span<const IconPaletteEntry> palette;
  std::span<const std::string_view> rows;
};

struct VersionResource {
  std::string_view fileVersion;
  std::string_view productVersion;
};

struct ResourceModule {
  std::span<const DialogTemplate> dialogs;
  std::span<const StringResource> strings;
  std::span<const IconResource> icons;
  VersionResource version;

  const DialogTemplate* FindDialog(UINT id) const;
  const StringResource* FindString(UINT id) const;
  const IconResource* FindIcon(UINT id) const;
};
