#pragma once

class Tform1;

// The end of the user's session (logoff, shutdown) as an end of the program: an operation
// running on the device stops at its safe point and a setup write that has begun is finished
// through "swr1" before the program lets the session end. Windows: the session's end is held
// back with the reason shown until the program has ended. Elsewhere the session's end comes as
// SIGHUP or SIGTERM (InterruptSignals), so nothing more is needed here.
void WatchSessionEnd(Tform1 &form);
