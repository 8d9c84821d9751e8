#pragma once

#include "core/diag/servicerecordmodel.h"

#include <QByteArray>
#include <QString>

// The service record as a PDF document on A4: every page with a head naming the device and the
// date of reading and with "Seite n von m"; the text is real text, so that it can be selected and
// searched. Drawn with the fonts of a QGuiApplication, which the program must have made.
class ServiceRecord final {
public:
    static QByteArray render(const ServiceRecordContent &content);
    // Writes the document whole or not at all; the reason on failure, empty on success.
    static QString save(const QString &path, const ServiceRecordContent &content);
};
