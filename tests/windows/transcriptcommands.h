#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The command lines the simulated device received, from its transcript (VTK290_TEST_TRANSCRIPT,
// set by the wine stage).
inline QStringList TranscriptCommands() {
    QFile file(qEnvironmentVariable("VTK290_TEST_TRANSCRIPT"));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype at = line.indexOf(" CMD ");
        if (at >= 0)
            lines << QString::fromLatin1(line.mid(at + 5).trimmed());
    }
    return lines;
}
