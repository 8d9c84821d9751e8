#include "gui/widgets/deferredclose.h"

#include <QDialog>

DeferredClose::DeferredClose(QDialog &window, std::function<void()> stop)
    : m_window(window)
    , m_stop(std::move(stop)) {}

void DeferredClose::request(int result) {
    m_pending = true;
    m_result = result;
    if (m_stop)
        m_stop();
}

bool DeferredClose::closeIfPending() {
    if (!m_pending)
        return false;
    m_pending = false;
    // The window's own done(): its running flag is down now, so it closes.
    m_window.done(m_result);
    return true;
}
