#pragma once

// The values (ARGB) of the editor's palette, which ui/KadroUi.h names as
// colours for the editor's components; plain numbers, for code that draws
// or checks pixels without the toolkit.

#include <cstdint>

namespace KadroPalette
{
inline constexpr std::uint32_t bgMain = 0xff181926;
inline constexpr std::uint32_t bgPanel = 0xff24273a;
inline constexpr std::uint32_t bgControl = 0xff30364a;
inline constexpr std::uint32_t borderSoft = 0xff494d64;
inline constexpr std::uint32_t textPrimary = 0xffcad3f5;
inline constexpr std::uint32_t textSecondary = 0xffa5adcb;
inline constexpr std::uint32_t accentMain = 0xff8bd5ca;
inline constexpr std::uint32_t accentLavender = 0xffb7bdf8;
inline constexpr std::uint32_t accentWarning = 0xfff5a97f;
inline constexpr std::uint32_t accentDanger = 0xffed8796;
inline constexpr std::uint32_t bgUpdate = 0xfff5bde6;
inline constexpr std::uint32_t bgUpdateHover = 0xfff0c6c6;
inline constexpr std::uint32_t textUpdate = 0xff181926;
inline constexpr std::uint32_t buttonPrimaryBg = 0xff24273a;
inline constexpr std::uint32_t buttonPrimaryHover = 0xff30364a;
inline constexpr std::uint32_t buttonPrimaryText = 0xff8bd5ca;
inline constexpr std::uint32_t buttonActiveBg = 0xff8bd5ca;
inline constexpr std::uint32_t buttonActiveText = 0xff181926;
inline constexpr std::uint32_t buttonDangerText = 0xff181926;
inline constexpr std::uint32_t buttonDisabledBg = 0xff1e2030;
inline constexpr std::uint32_t buttonDisabledText = 0xff8087a2;
} // namespace KadroPalette
