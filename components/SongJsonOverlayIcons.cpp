#include "SongJsonOverlay.h"

// The JSON overlay's three icons, drawn on a 24-unit square.

const char* SongJsonOverlay::getChatGptIconSvg()
{
    // A white rounded square holding a dark knot of three interlaced loops.
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
  <rect x="1" y="1" width="22" height="22" rx="6" ry="6" fill="#ffffff"/>
  <g fill="none" stroke="#202123" stroke-width="1.6">
    <ellipse cx="12" cy="12" rx="7" ry="3.6"/>
    <ellipse cx="12" cy="12" rx="7" ry="3.6" transform="rotate(60 12 12)"/>
    <ellipse cx="12" cy="12" rx="7" ry="3.6" transform="rotate(120 12 12)"/>
  </g>
  <circle cx="12" cy="12" r="1.6" fill="#202123"/>
</svg>)svg";
}

const char* SongJsonOverlay::getGeminiIconSvg()
{
    // A blue four-pointed star with curved sides.
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
  <path fill="#4285f4" d="M12 1.5 C12.6 7.2 16.8 11.4 22.5 12 C16.8 12.6 12.6 16.8 12 22.5 C11.4 16.8 7.2 12.6 1.5 12 C7.2 11.4 11.4 7.2 12 1.5 Z"/>
</svg>)svg";
}

const char* SongJsonOverlay::getPasteIconSvg()
{
    // A clipboard outline with its clip and two lines of text.
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
  <g fill="none" stroke="#cfd6ff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
    <rect x="5" y="4" width="14" height="17" rx="2" ry="2"/>
    <rect x="9" y="2" width="6" height="4" rx="1" ry="1"/>
    <path d="M8.5 11 L15.5 11"/>
    <path d="M8.5 15.5 L13.5 15.5"/>
  </g>
</svg>)svg";
}
