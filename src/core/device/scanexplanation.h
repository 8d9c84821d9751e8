#pragma once

#include "core/device/connectionscan.h"

#include <QString>
#include <QStringList>

// What a scan found, in the technician's words, as both programs show it: a sentence for every
// port that did not open and for a device that answered as another, in the order the ports were
// asked, and the verdict when no KT 290 answered. The window shows the verdict as its message
// and the sentences under it; vtk290-cli writes the sentences and then the verdict to standard
// error.
struct ScanExplanation {
    // One sentence each, in the order asked; also when a later port held the device.
    QStringList findings;
    // Empty when the device was found, and when the one port given for the run did not open:
    // its own sentence says why.
    QString verdict;

    // The findings, then the verdict.
    QStringList lines() const;

    // `givenPort`: the port the run was told to use (as the caller wrote it), or empty for the
    // scan over COM1 … COM8.
    static ScanExplanation of(const ConnectionScan::Result &result,
                              const QString &givenPort = QString());
    // Why a port of the scan did not open, in one sentence naming it.
    static QString failureText(const ConnectionScan::PortFinding &failure);
};
