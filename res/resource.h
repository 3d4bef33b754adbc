#pragma once
// Resource ids shared by app.rc and the window code.

#define IDI_APPLICATION_ICON 1
#define IDB_CLOSE 101
#define IDB_ACQUIRE 102
