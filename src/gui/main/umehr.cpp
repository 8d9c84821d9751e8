/*
 * A modal dialog telling the user that the program already runs on this computer and asking
 * whether to run it again. It ends with ResultYes from the Ja button or ResultNo from the Nein
 * button. Its heading label is filled with the user's name each time the dialog is shown.
 */
#include "gui/main/umehr.h"

#include "gui/widgets/formcontrols.h"

#include <QLabel>
#include <QPushButton>

Tfmehr::Tfmehr(QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Tfmehr"));
    setWindowTitle(QStringLiteral("VTK290     Mehr als ein KT 290 am PC ?"));
    setFixedSize(305, 171);
    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setPointSize(8);
    setFont(labelFont);

    // Each label is a child of the dialog and sits at a fixed rectangle, named so that it can be
    // found by its name.
    auto label = [this](const char *name, const QString &text, const QRect &rect) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(rect);
        return l;
    };
    Label4 = label("Label4", QStringLiteral("Anwender"), {128, 16, 57, 13});
    Label1 =
        label("Label1", QStringLiteral("Das Programm VTK290 läuft bereits auf ihrem Computer."),
              {16, 40, 280, 13});
    Label2 = label("Label2",
                   QStringLiteral("Ja, ich will dieses Programm mehrmals gleichzeitig verwenden."),
                   {16, 72, 129, 49});
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label3 = label("Label3", QStringLiteral("Nein, nicht noch mal."), {168, 88, 113, 17});
    Label3->setAlignment(Qt::AlignCenter);

    BitBtn1 = new QPushButton(QStringLiteral("&Ja"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(48, 127, 75, 25);
    BitBtn2 = new QPushButton(QStringLiteral("&Nein"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(192, 127, 75, 25);
    // Nein is the default button, so Enter answers No.
    BitBtn2->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(ResultYes); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(ResultNo); });
    // Called last, once every caption is set, so that captions too wide for their fixed places get
    // smaller fonts.
    fitCaptions(this);
}

QString Tfmehr::UserName() {
    // The first of these variables that is not empty after trimming wins; one holding only spaces
    // counts as empty.
    for (const char *variable : {"USER", "LOGNAME", "USERNAME"}) {
        const QString name = qEnvironmentVariable(variable).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Anwender");
}

void Tfmehr::showEvent(QShowEvent *event) {
    // Filled before the base class shows the dialog, so the name is already in place when it
    // appears.
    FormShow();
    QDialog::showEvent(event);
}

void Tfmehr::FormShow() {
    Label4->setText(UserName());
    // The label starts 57 pixels wide; adjustSize resizes it to the name and keeps its top-left
    // corner.
    Label4->adjustSize();
}
