#pragma once

#include <QStringList>

// The commands of vtk290-cli's table that have the device's F.Nr asked before their work, as a
// plain call makes them (no --all).
QStringList CommandsAskingSerialNumber();
