// Resource and control numbers shared by elkpatch.rc and the dialog procedures.
// Plain macros, because the resource compiler reads this file too.
#pragma once

#define IDI_MAIN 106

#define IDD_PROGRESS 108
#define IDD_SEARCH 123
#define IDD_PATCHING 124
#define IDD_SERVER 127
#define IDB_SERVER_ART 129

// Progress dialog (108)
#define IDC_POSTPONE 1007
#define IDC_PROGRESS_STATUS 1008

// Server selection dialog (127); Connect and Cancel are IDOK and IDCANCEL
#define IDC_DESCRIPTION 1006
#define IDC_LINK 1008
#define IDC_SERVER_BOX 1009
#define IDC_SERVER_LABEL 1010
#define IDC_INTRO 1011
#define IDC_PROXY 1013
// The picture's rectangle in the template, in dialog units: the bitmap is scaled to it.
#define SERVER_ART_X 1
#define SERVER_ART_Y 1
#define SERVER_ART_WIDTH 72
#define SERVER_ART_HEIGHT 175

#define MAIN_WINDOW_CLASS "DarovIVClass"
