#pragma once

#include <functional>

class Tform1;
class Tfpotikontr;
class TAboutBox;
class Tfeinst;
class Tfrelais;
class Tflogfile;
class Tfsimul;
class Tfstatus;
class Tflive;
class Tfmehr;
class CurrentSetup;
class SetupTransfer;
class SetupActions;

// The program's windows, and the setup they share. Each window is created once, in the order of
// the members, and lives until the program ends; the windows reach each other through this set.
// The main window comes first; the others may follow once it shows (complete()), and whatever
// reaches one of them completes the set first.
struct WindowSet {
    Tform1 *form1 = nullptr;
    Tfpotikontr *fpotikontr = nullptr;
    TAboutBox *aboutBox = nullptr;
    Tfeinst *feinst = nullptr;
    Tfrelais *frelais = nullptr;
    Tflogfile *flogfile = nullptr;
    Tfsimul *fsimul = nullptr;
    Tfstatus *fstatus = nullptr;
    Tfmehr *fmehr = nullptr;
    Tflive *flive = nullptr;

    // The core objects the windows are made on: the setup the program holds and its transfer;
    // and the window program's setup commands over them.
    CurrentSetup *setup = nullptr;
    SetupTransfer *setupTransfer = nullptr;
    SetupActions *setupActions = nullptr;

    // Makes the windows that are not made yet; nothing once they are.
    void complete() {
        if (!m_rest)
            return;
        const std::function<void()> rest = std::move(m_rest);
        m_rest = nullptr;
        rest();
    }
    bool isComplete() const { return !m_rest; }
    // How the windows after the main window are made (set by the start-up).
    void setRest(std::function<void()> rest) { m_rest = std::move(rest); }

private:
    std::function<void()> m_rest;
};
