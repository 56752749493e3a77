// Numbers of the language module's string table entries. Shared by the
// resource script and the code, so a number is written down only once.
#pragma once

#define IDS_NO_LINK_TO_READ        129
#define IDS_READ_FAILED            132
#define IDS_PLUGIN_LOAD_FAILED     134
#define IDS_PLUGIN_EXPORT_MISSING  143
#define IDS_XML_UNAVAILABLE        144
#define IDS_SEARCH_FAILED          147
#define IDS_DISCONNECT             148
#define IDS_TRAY_TIP               150
#define IDS_TRAY_EXIT              151
#define IDS_TRAY_RESTORE           152
#define IDS_APP_TITLE              153
#define IDS_TIP_SHARE_FOLDER       154
#define IDS_PORT_LIST_CAPTION      155
#define IDS_SEARCH                 156
#define IDS_CONNECT                157
#define IDS_TIP_EXIT               158
#define IDS_CLOSE                  159
#define IDS_PORT_GAVE_NO_LINK      160
#define IDS_STOP_SEARCH            161  // the search button after a search; the reminder's close button during one
#define IDS_HANDSET_FOUND          162
#define IDS_SEARCHING              163
#define IDS_PICK_SHARE_FOLDER      164
#define IDS_REMINDER_HEADING       165
#define IDS_SPARE_166              166
#define IDS_REMINDER_SEARCHING     167
#define IDS_NO_BLUETOOTH_PORT      180
#define IDS_RADIO_NOT_CONNECTABLE  181
#define IDS_TRAY_PHONE             182
#define IDS_PHONE                  183  // the main dialog's button that opens the pairing page
#define IDS_TIP_PHONE              184
#define IDS_HANDSET_NONE           185  // the main dialog's handset state
#define IDS_HANDSET_SERIAL         186
#define IDS_PHONE_PAIRED           187
#define IDS_PHONE_LINKED           188
#define IDS_PHONE_HOLDS_LINK       189
#define IDS_PHONE_HOLDS_SEARCH     190  // reminder 0's search while a phone holds the link
#define IDS_PHONE_PAIRED_NAMED     196  // %1 the phone's address, %2 its browser
#define IDS_PHONE_LINKED_NAMED     197
