#pragma once

#include <QString>

// The programs' data folder, shared by both. Linux: $XDG_DATA_HOME/vtk290, by default
// ~/.local/share/vtk290; a relative XDG_DATA_HOME counts as unset. Empty when there is none to
// use (neither an absolute XDG_DATA_HOME nor HOME set, where it would lie just below the file
// system's root). Windows: %APPDATA%\vtk290.
QString DataFolder();
