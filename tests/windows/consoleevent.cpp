// consoleevent PROGRAM.exe close|logoff|shutdown
//
// Raises a console control event in a running program the way Windows does when the user closes
// its console window, logs off or shuts down: a thread of the program is started at
// kernelbase!CtrlRoutine with the event as its argument, which calls the program's console
// control handlers (GenerateConsoleCtrlEvent sends only Ctrl+C and Ctrl+Break). As the system
// does, the program is ended from outside as soon as that thread returns: a program that wants
// to end by itself holds its handler until it does. The program is found by its file name.
// Exit code 0 when the program ended by itself, 3 when its handler returned first (the program
// was ended from outside, or ended only afterwards), 1 on any other failure; said on standard
// error.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace {

int fail(const char *what) {
    std::fprintf(stderr, "consoleevent: %s (Fehler %lu)\n", what, GetLastError());
    return 1;
}

DWORD findProcess(const char *name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && !found;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, name) == 0 && entry.th32ProcessID != GetCurrentProcessId())
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// Where kernelbase.dll lies in the other process.
BYTE *moduleBase(DWORD process, const char *module) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    BYTE *base = nullptr;
    for (BOOL more = Module32First(snapshot, &entry); more && !base;
         more = Module32Next(snapshot, &entry)) {
        if (_stricmp(entry.szModule, module) == 0)
            base = entry.modBaseAddr;
    }
    CloseHandle(snapshot);
    return base;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Aufruf: consoleevent PROGRAMM.exe close|logoff|shutdown\n");
        return 2;
    }
    DWORD event;
    if (std::strcmp(argv[2], "close") == 0)
        event = CTRL_CLOSE_EVENT;
    else if (std::strcmp(argv[2], "logoff") == 0)
        event = CTRL_LOGOFF_EVENT;
    else if (std::strcmp(argv[2], "shutdown") == 0)
        event = CTRL_SHUTDOWN_EVENT;
    else
        return fail("unbekanntes Ereignis");

    const DWORD pid = findProcess(argv[1]);
    if (!pid)
        return fail("Programm läuft nicht");
    HMODULE local = GetModuleHandleA("kernelbase.dll");
    FARPROC routine = local ? GetProcAddress(local, "CtrlRoutine") : nullptr;
    if (!routine)
        return fail("kernelbase!CtrlRoutine fehlt");
    BYTE *remote = moduleBase(pid, "kernelbase.dll");
    if (!remote)
        return fail("kernelbase.dll im Programm nicht gefunden");
    const auto offset = reinterpret_cast<BYTE *>(routine) - reinterpret_cast<BYTE *>(local);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_CREATE_THREAD |
                                     PROCESS_QUERY_INFORMATION |
                                     PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
                                 FALSE, pid);
    if (!process)
        return fail("OpenProcess");
    HANDLE thread = CreateRemoteThread(
        process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(remote + offset),
        reinterpret_cast<void *>(static_cast<ULONG_PTR>(event)), 0, nullptr);
    if (!thread)
        return fail("CreateRemoteThread");
    const HANDLE both[] = {process, thread};
    const DWORD first = WaitForMultipleObjects(2, both, FALSE, 120000);
    if (first == WAIT_OBJECT_0)
        return 0;
    if (first != WAIT_OBJECT_0 + 1)
        return fail("das Programm endet nicht");
    // The thread ended: either with the whole process (its exit code is then the process's), or
    // because the handlers returned, after which the system ends the process.
    DWORD threadCode = 0;
    DWORD processCode = STILL_ACTIVE;
    GetExitCodeThread(thread, &threadCode);
    if (WaitForSingleObject(process, 10000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &processCode);
    if (processCode == threadCode)
        return 0;
    if (processCode == STILL_ACTIVE)
        TerminateProcess(process, 0xC000013AU); // STATUS_CONTROL_C_EXIT
    std::fprintf(stderr,
                 "consoleevent: der Handler kehrte zurück (%lu), bevor das Programm endete (%lu)\n",
                 threadCode, processCode);
    return 3;
}
