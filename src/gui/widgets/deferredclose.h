#pragma once

#include <functional>

class QDialog;

// A window's close asked for while one of its operations talks to the device: the operation is
// asked to stop at its next safe point, and the window closes (with the result asked for) once
// the operation has ended. No exchange runs on behind a closed window.
class DeferredClose final {
public:
    // `stop` asks the window's running operation to stop at its next safe point.
    DeferredClose(QDialog &window, std::function<void()> stop);

    // The window's close (its done(result)) came while its operation runs: remembered, and the
    // operation asked to stop. A later close replaces the result.
    void request(int result);
    // A close waits for the operation's end.
    bool isPending() const { return m_pending; }
    // The operation has ended: a close that waits is made now. True when the window closed (or
    // was asked to close) here; the caller then shows nothing more of the ended operation.
    bool closeIfPending();

private:
    QDialog &m_window;
    std::function<void()> m_stop;
    bool m_pending = false;
    int m_result = 0;
};
