/*
 * Fetches the device's log through the device conversation and shows it in a read-only memo.
 * Showing the window arms a timer, and each timeout clears the memo and runs one fetch that
 * streams its text into the memo. A fetch without a result arms the timer again while the window
 * is visible and the device connected and not shut down. A close during a fetch is deferred
 * through DeferredClose, which asks the conversation to stop.
 */
#include "gui/diag/ulogfile.h"

#include "core/device/deviceconversation.h"
#include "core/diag/logfetch.h"
#include "core/diag/statusreport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 315;
constexpr int ClientHeight = 159;
// Pause before each fetch attempt; each timeout stops the timer, so it acts as a one-shot.
constexpr int RetryMs = 200;

} // namespace

Tflogfile::Tflogfile(DeviceConversation &conversation, QWidget *parent)
    : QDialog(parent)
    , m_conversation(conversation)
    , m_close(*this, [&conversation] { conversation.requestStop(); }) {
    setObjectName(QStringLiteral("Tflogfile"));
    setWindowTitle(QStringLiteral("KT290 - Logfile"));
    resize(ClientWidth, ClientHeight);

    Label1 = new QLabel(QStringLiteral("Inhalt"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Memo1, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(RetryMs);
    connect(Timer1, &QTimer::timeout, this, &Tflogfile::Timer1Timer);
}

void Tflogfile::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tflogfile::FormShow() {
    Timer1->start();
}

void Tflogfile::Timer1Timer() {
    Timer1->stop();
    // Only the open window asks the device.
    if (!isVisible() || m_fetching)
        return;
    Memo1->clear();
    // Set around the fetch so that a close arriving meanwhile is only requested in done(), not
    // carried out mid-exchange.
    m_fetching = true;
    const std::optional<QString> log =
        m_conversation.fetchLog([this](const QString &text) { showText(text); });
    m_fetching = false;
    if (m_close.closeIfPending())
        return;
    // Without an answer the window asks again.
    if (!log && isVisible() && m_conversation.isConnected() && !m_conversation.isShutDown())
        Timer1->start();
}

// A close during a fetch stops it at its next safe point and closes the window then; an
// attempt already armed does not run on the closed window.
void Tflogfile::done(int result) {
    if (m_fetching) {
        m_close.request(result);
        return;
    }
    Timer1->stop();
    QDialog::done(result);
}

void Tflogfile::showText(const QString &text) {
    // Each call replaces the whole memo with the text split into lines and rejoined with '\n'.
    Memo1->setPlainText(StatusReport::splitLines(text).join(QLatin1Char('\n')));
}
