/*
 * Watches nothing; the session's end arrives here as interruption signals.
 */
#include "gui/main/sessionend.h"

void WatchSessionEnd(Tform1 &) {}
