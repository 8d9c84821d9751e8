/*
 * Marks this copy as running with a lock file of its own and counts the other copies whose lock
 * files are held. Each copy keeps its QLockFile in m_own for the lifetime of the InstanceMark, so
 * its mark lasts until the object is destroyed. Each call scans the folder, removes marks whose
 * owner is gone and skips its own.
 */
#include "core/system/instancemark.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QUuid>

namespace {
const QLatin1String MarkPrefix("vtk290-");
const QLatin1String MarkSuffix(".lock");
} // namespace

struct InstanceMark::Own {
    explicit Own(const QString &path)
        : lock(path) {}
    QLockFile lock;
};

QString InstanceMark::defaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1String("/vtk290-instances");
}

InstanceMark::InstanceMark(const QString &folder)
    : m_folder(folder) {}

InstanceMark::~InstanceMark() = default;

bool InstanceMark::acquireAndCheckOthers() {
    QDir dir(m_folder);
    // When the folder cannot be made, no mark is set and no other copy is reported.
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    if (!m_own) {
        // The process id plus the first eight characters of a fresh UUID keep names apart, e.g.
        // "vtk290-4711-3f2a9c1b.lock".
        const QString name = MarkPrefix + QString::number(QCoreApplication::applicationPid()) +
                             QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8) +
                             MarkSuffix;
        m_own = std::make_unique<Own>(dir.filePath(name));
        // Only a dead owner makes a mark stale, however long a copy runs.
        m_own->lock.setStaleLockTime(0);
        // A mark that cannot be taken is dropped, so the next call tries again with a new name.
        if (!m_own->lock.tryLock(0)) {
            m_own.reset();
            return false;
        }
    }
    bool othersRun = false;
    const QStringList marks =
        dir.entryList({MarkPrefix + QLatin1Char('*') + MarkSuffix}, QDir::Files);
    for (const QString &mark : marks) {
        const QString path = dir.filePath(mark);
        if (path == m_own->lock.fileName())
            continue;
        QLockFile other(path);
        other.setStaleLockTime(0);
        // Taking the lock succeeds only when its owner is gone; then the stale mark goes too.
        if (other.tryLock(0)) {
            other.unlock();
            QFile::remove(path);
        } else if (other.error() == QLockFile::LockFailedError) {
            othersRun = true;
        }
    }
    return othersRun;
}
