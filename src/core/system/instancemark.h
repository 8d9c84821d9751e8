#pragma once

#include <QString>

#include <memory>

// Marks this copy of the program as running, so that a later copy can tell that others run.
// Linux: every copy holds its own lock file in a shared folder; the lock of a copy that crashed
// is recognised as stale and removed, so it leaves no mark behind. Windows: the named mutex
// "vtk290", owned by the first copy; the system removes it with the last copy holding it.
class InstanceMark final {
public:
    // The folder shared by the copies of one user (not used on Windows).
    static QString defaultFolder();

    explicit InstanceMark(const QString &folder = defaultFolder());
    ~InstanceMark();

    // Sets this copy's mark; returns whether another copy holds its mark.
    bool acquireAndCheckOthers();

private:
    struct Own;
    QString m_folder;
    std::unique_ptr<Own> m_own;
};
