// Where the program finds its data files (data.wad): the current folder, the folder KFX_DATA names,
// the program's own folder, then the installed data folders, so an installed game starts from any
// current folder and a game unpacked anywhere finds the data beside it.
#pragma once
#include <cstddef>

// The environment variable that names a data folder to look in after the current folder.
constexpr const char *PLATFORM_DATA_ENV = "KFX_DATA";

// The folder of the running program, from /proc/self/exe (links resolved). New string or null.
char *platform_exe_dir();

// The first readable regular file called name in: the current folder (the name itself), the folder
// of $KFX_DATA, the program's folder, then each of installed[0..count) in turn, where a relative
// folder is taken from the program's folder (an install moved to another prefix still works).
// A new string (mem_free) or null when none of them has it.
char *platform_find_data_file(const char *name, const char *const installed[], size_t count);
