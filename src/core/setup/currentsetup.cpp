/*
 * Holds the program's one setup and announces each change by signal. applyText checks a text
 * before changing anything, then keeps it as source text and sets the fields; setDeviceText also
 * keeps a refused device print, changing only the source text and the origin, with no
 * fieldsChanged.
 */
#include "core/setup/currentsetup.h"

CurrentSetup::CurrentSetup(QObject *parent)
    : QObject(parent) {}

void CurrentSetup::set(const SetupFields &fields, Origin origin, const QString &filePath) {
    m_fields = fields;
    m_origin = origin;
    // Only a File origin keeps its path; any other origin clears it.
    m_filePath = origin == Origin::File ? filePath : QString();
    m_storedIn.clear();
    emit fieldsChanged();
    emit originChanged(origin);
}

void CurrentSetup::markStored(const QString &serialNumber) {
    m_origin = Origin::Stored;
    m_filePath.clear();
    m_storedIn = serialNumber;
    emit originChanged(m_origin);
}

bool CurrentSetup::applyText(const QString &text, Origin origin, const QString &filePath) {
    if (!SetupTextAccepted(text))
        return false;
    setSourceText(text);
    set(SetupFieldsFromText(text), origin, filePath);
    return true;
}

void CurrentSetup::setDeviceText(const QString &text) {
    if (applyText(text, Origin::Device))
        return;
    setSourceText(text);
    m_origin = Origin::Device;
    m_filePath.clear();
    m_storedIn.clear();
    emit originChanged(m_origin);
}

void CurrentSetup::setSourceText(const QString &text) {
    m_sourceText = text;
    emit sourceTextChanged(text);
}

void CurrentSetup::clearValues() {
    m_fields = ClearedSetupFields();
    emit cleared();
}
