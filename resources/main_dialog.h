/* The main dialog's template values, read by the resource compiler and by C++ alike. */
#pragma once

#define MAIN_DIALOG_ID 101
#define SONG_RESOURCE_ID 501

#define MAIN_DIALOG_TITLE "Quandrel v1.00"
#define MAIN_DIALOG_WIDTH 248
#define MAIN_DIALOG_HEIGHT 237
#define MAIN_DIALOG_FONT_POINTS 8
#define MAIN_DIALOG_FONT_FACE "Tahoma"
#define MAIN_DIALOG_FONT_CHARSET 1 /* DEFAULT_CHARSET */
#define MAIN_DIALOG_STYLE (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT)
