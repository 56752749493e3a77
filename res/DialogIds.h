// Numbers of the dialogs, controls, bitmaps and menu commands that the
// language modules and the host share. Icon 128 is the program file's own.
#pragma once

#define IDI_APP                   128

#define IDD_MAIN                  102
#define IDD_REMINDER              106

// Backgrounds.
#define IDB_MAIN_BACKGROUND       168
#define IDB_REMINDER_BACKGROUND   173
#define IDB_SHARE_FIELD           178
// Button strips: four frames side by side (normal, pressed, hover, disabled).
#define IDB_SEARCH_BUTTON         169
#define IDB_HIDE_BUTTON           170
#define IDB_SHARE_BUTTON          175
#define IDB_CONNECT_BUTTON        176
#define IDB_DISCONNECT_BUTTON     177
#define IDB_EXIT_BUTTON           179

// Main dialog; its exit button is IDCANCEL (2).
#define IDC_SEARCH                1000
#define IDC_PORT_CAPTION          1001
#define IDC_CONNECT               1003
#define IDC_PORT_LIST             1004
#define IDC_SHARE_BUTTON          1006
#define IDC_SHARE_FIELD           1007
#define IDC_HIDE                  1013
#define IDC_TITLE                 1016
#define IDC_HANDSET_STATE         1018
#define IDC_PHONE                 1019

// Reminder window.
#define IDC_REMINDER_SEARCH       1010
#define IDC_REMINDER_CLOSE        1011
#define IDC_REMINDER_MESSAGE      1012
#define IDC_REMINDER_HEADING      1017

// Tray menu.
#define IDM_TRAY_EXIT             32772
#define IDM_TRAY_RESTORE          32773
#define IDM_TRAY_PHONE            32774
