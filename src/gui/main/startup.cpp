/*
 * Creates the program's windows in layers. Each createWindows overload builds what its caller did
 * not supply: first the conversation, then the setup and transfer. After the inner call it
 * reparents these objects to the main window, so they are deleted with it. createMainWindow
 * registers the secondary windows with WindowSet as a deferred step and then constructs Tform1.
 * The four-argument overload ends by calling windows.complete().
 */
#include "gui/main/startup.h"

#include "gui/main/fmain1.h"
#include "gui/main/umehr.h"

#include "core/setup/currentsetup.h"
#include "core/setup/setuptransfer.h"
#include "gui/diag/ulive.h"
#include "gui/diag/ulogfile.h"
#include "gui/diag/usimul.h"
#include "gui/diag/ustatus.h"
#include "gui/help/uinfo.h"
#include "gui/help/upotikontr.h"
#include "gui/setup/setupactions.h"
#include "gui/setup/ueinst.h"
#include "gui/setup/urelais.h"

// The artwork lives in the static window library, whose resources are registered by hand.
static void initResources() {
    Q_INIT_RESOURCE(vtk290);
}

void createWindows(ComLink &link, WindowSet &windows) {
    auto *conversation = new DeviceConversation(link);
    createWindows(*conversation, windows);
    // Reparented only now, because windows.form1 is assigned during the call above.
    conversation->setParent(windows.form1);
}

void createWindows(DeviceConversation &conversation, WindowSet &windows) {
    auto *setup = new CurrentSetup;
    auto *transfer = new SetupTransfer(conversation, *setup);
    createWindows(conversation, *setup, *transfer, windows);
    setup->setParent(windows.form1);
    transfer->setParent(windows.form1);
}

void createMainWindow(DeviceConversation &conversation, CurrentSetup &setup,
                      SetupTransfer &transfer, WindowSet &windows,
                      std::function<void(WindowSet &)> made) {
    initResources();
    windows.setup = &setup;
    windows.setupTransfer = &transfer;
    // The lambda holds references, so the conversation, setup, transfer and window set must
    // outlive its run. It reads windows.form1 when it runs, so the Tform1 constructed below must
    // exist by then.
    windows.setRest([&conversation, &setup, &transfer, &windows, made = std::move(made)] {
        Tform1 *owner = windows.form1;
        windows.fpotikontr = new Tfpotikontr(owner);
        windows.aboutBox = new TAboutBox(owner);
        windows.feinst = new Tfeinst(owner);
        windows.frelais = new Tfrelais(owner);
        windows.flogfile = new Tflogfile(conversation, owner);
        windows.fsimul = new Tfsimul(conversation, owner);
        windows.fstatus = new Tfstatus(conversation, transfer, owner);
        windows.fmehr = new Tfmehr(owner);
        windows.flive = new Tflive(conversation, owner);
        // Needs flive, which is created just above.
        owner->followLiveRun(windows.flive->run());
        // Takes frelais and feinst, so it is built after them.
        windows.setupActions = new SetupActions(setup, transfer, conversation, *windows.frelais,
                                                *windows.feinst, owner);
        if (made)
            made(windows);
    });
    windows.form1 = new Tform1(conversation, setup, transfer, windows);
}

void createWindows(DeviceConversation &conversation, CurrentSetup &setup, SetupTransfer &transfer,
                   WindowSet &windows) {
    createMainWindow(conversation, setup, transfer, windows);
    windows.complete();
}
