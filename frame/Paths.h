// Path helpers the frame's dialogs and the programs share: splitting a path into folder and
// name, the rule for a file name typed by the user, deleting a folder tree, and the window title
// made from a document's name.  Paths are UTF-16 with backslashes and no drive letters.
#pragma once

#include "common/ResultCode.h"
#include "host/base/Types.h"

typedef struct HWND__* HWND;

// The name after the path's last backslash (possibly empty) and the folder up to and
// including it, each in a new buffer (delete[]) and only where its output is given.  A path
// without a backslash returns nothing and leaves the outputs as they were.
void SplitFilePath(LPCWSTR path, WCHAR** name, WCHAR** folder);
// The default save folder of a file's type in a new buffer of 260 characters (malloc): the
// root volume's documents folder and, when the type's class under HKEY_CLASSES_ROOT has a
// "Shell\Save\Save Location", that folder inside it (created, one level).  0x7370001 when
// memory runs out, 0x73700FF when there is no documents folder.
QRESULT GetSaveFolderForFile(LPCWSTR file_name, WCHAR** folder);
// The application-data folder, a backslash and name, in a new buffer (delete[]; null when memory
// runs out); the folder is created.  Whether it was created now.
int GetAppDataFolder(LPCWSTR name, WCHAR** folder);
// 1 when name holds none of \ / : * ? " < > and nothing above U+00FF; else 0.
int IsValidFileName(LPCWSTR name);
// Deletes everything inside folder (read-only files too) and, with remove_folder, the folder.
// A missing folder gives 0.  A link inside the tree is removed itself: what it points to is
// never entered.  The system error of a failed search, else 0.
DWORD DeleteFolderTree(LPCWSTR folder, int remove_folder);
// Sets the window's title to application, " - " and the path's file name without its last
// extension; a path without a backslash leaves the title alone.
void SetWindowTitleFromFile(LPCWSTR application, LPCWSTR path, HWND window);
