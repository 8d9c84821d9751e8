#include "core/system/instancemark.h"

#include <windows.h>

// Windows: the named mutex "vtk290". The first copy creates and owns it; a later copy finds it
// existing. The handle stays open until this copy ends.
struct InstanceMark::Own {
    ~Own() {
        if (mutex)
            CloseHandle(mutex);
    }
    HANDLE mutex = nullptr;
    bool othersRun = false;
};

QString InstanceMark::defaultFolder() {
    return {};
}

InstanceMark::InstanceMark(const QString &folder)
    : m_folder(folder) {}

InstanceMark::~InstanceMark() = default;

bool InstanceMark::acquireAndCheckOthers() {
    if (!m_own) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, L"vtk290");
        // A mutex that cannot be made lets the program run without a question.
        if (!mutex)
            return false;
        m_own = std::make_unique<Own>();
        m_own->mutex = mutex;
        m_own->othersRun = GetLastError() == ERROR_ALREADY_EXISTS;
    }
    return m_own->othersRun;
}
