/*
 * Builds the program's windows on a ComLink of their own for tests and answers their message
 * boxes. A rig sets the port list in the environment, then makes a FakeSerialPort or the local
 * port driver and hands it to the link. It then builds the whole window set, or the main window
 * alone on a conversation, setup and transfer it keeps. The destructor tears all of this down in
 * reverse. MessageBoxCatcher polls on a timer for the active modal message box, records it and
 * answers it.
 */
#include "windowrig.h"

#include "core/link/localportio.h"
#include "core/link/portnames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

std::unique_ptr<WindowRig> WindowRig::make(const Options &options) {
    return std::unique_ptr<WindowRig>(new WindowRig(options));
}

std::unique_ptr<WindowRig> WindowRig::onFake(const QMap<QByteArray, QByteArray> &answers) {
    auto rig = make({{QStringLiteral("/fake/1")}, true});
    rig->device->answer = [answers](const QByteArray &line) {
        const QByteArray answer = answers.value(line);
        // An unknown line maps to an empty array, which stays empty so the device only echoes; a
        // known one gets CR LF added, e.g. answers {"Name": "X"} answers "Name" with "X\r\n".
        return answer.isEmpty() ? QByteArray() : answer + "\r\n";
    };
    rig->open();
    return rig;
}

std::unique_ptr<WindowRig> WindowRig::onPort(const QString &path) {
    auto rig = make({{path}});
    rig->open();
    return rig;
}

WindowRig::WindowRig(const Options &options)
    : m_setsPorts(!options.ports.isEmpty()) {
    if (m_setsPorts)
        qputenv("VTK290_PORTS", options.ports.join(QLatin1Char(';')).toLocal8Bit());
    // The raw pointer to the fake is taken before ownership moves into the link, so `device` is
    // valid only while `link` lives.
    std::unique_ptr<SerialPortIo> port;
    if (options.fake) {
        auto fake = std::make_unique<FakeSerialPort>();
        device = fake.get();
        port = std::move(fake);
    } else {
        port = MakeLocalPortIo();
    }
    link = std::make_unique<ComLink>(std::move(port));
    link->setPortLocations(PortNames::locations());
    if (!options.mainWindowFirst) {
        createWindows(*link, windows);
        return;
    }
    // Held by the rig, as the program holds them: they outlive the windows made later.
    m_conversation = std::make_unique<DeviceConversation>(*link);
    m_setup = std::make_unique<CurrentSetup>();
    m_transfer = std::make_unique<SetupTransfer>(*m_conversation, *m_setup);
    createMainWindow(*m_conversation, *m_setup, *m_transfer, windows, [this](WindowSet &set) {
        if (set.fstatus && set.setupActions)
            ++made;
    });
}

// The main window goes first, while the conversation, setup, transfer and link it was made on
// still exist; these then go in the reverse of their making.
WindowRig::~WindowRig() {
    delete windows.form1;
    m_transfer.reset();
    m_setup.reset();
    m_conversation.reset();
    link.reset();
    // Only a value this rig set is removed, so a value the test set itself is left alone.
    if (m_setsPorts)
        qunsetenv("VTK290_PORTS");
}

QString WindowRig::open() {
    m_openError = link->ComOpen(QStringLiteral("COM1"), 19200);
    // An error from ComOpen takes precedence; the rig's own message is used only when the port
    // opened but the conversation would not adopt it, so opened() is true only when both steps
    // worked.
    if (!conversation().adoptOpenPort(1) && m_openError.isEmpty())
        m_openError = QStringLiteral("the main window did not take the open port");
    return m_openError;
}

QStringList WindowRig::fakeCommands() const {
    QStringList commands;
    for (const QByteArray &command : device->commands)
        commands << QString::fromLatin1(command);
    return commands;
}

MessageBoxCatcher::MessageBoxCatcher(int intervalMs) {
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxCatcher::poll);
    m_timer.start();
}

void MessageBoxCatcher::answerWith(QMessageBox::StandardButton button) {
    m_answer = Answer::Button;
    m_button = button;
}

void MessageBoxCatcher::poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    Box seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informativeText = box->informativeText();
    seen.icon = box->icon();
    seen.standardButtons = box->standardButtons();
    for (const QAbstractButton *button : box->buttons())
        seen.buttons << button->text();
    if (box->defaultButton()) {
        seen.defaultButton = box->defaultButton()->text();
        seen.defaultAnswer = box->standardButton(box->defaultButton());
    }
    seen.format = box->textFormat();
    boxes << seen;
    texts << seen.text;

    switch (m_answer) {
    case Answer::Accept:
        box->accept();
        break;
    case Answer::Default:
        box->defaultButton()->click();
        break;
    case Answer::Button: {
        // The standard button of the asked kind wins; else, for Ok or Cancel, the first of the
        // box's own buttons with the accepting or rejecting role (a custom "Abbrechen" with
        // RejectRole when Cancel is asked); else Ok.
        QAbstractButton *chosen = box->button(m_button);
        for (QAbstractButton *own : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(own);
            if (!chosen && ((m_button == QMessageBox::Ok && role == QMessageBox::AcceptRole) ||
                            (m_button == QMessageBox::Cancel && role == QMessageBox::RejectRole)))
                chosen = own;
        }
        (chosen ? chosen : box->button(QMessageBox::Ok))->click();
        break;
    }
    }
}
