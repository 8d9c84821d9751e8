/*
 * Counts each delivered interruption and emits that count with its name.
 */
#include "core/system/interruptsignals.h"

void InterruptSignals::deliver(const QString &name) {
    emit interrupted(++m_count, name);
}
