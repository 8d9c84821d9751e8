/*
 * Helpers that create a window's controls at fixed places, each as a child of its parent widget
 * and named so it can be found. fitCaptions runs after a window's controls are built: it shrinks
 * the fonts of labels and buttons whose text does not fit, then gives every button group its
 * smallest font.
 */
#include "gui/widgets/formcontrols.h"

#include "gui/widgets/textfield.h"
#include "gui/widgets/textfit.h"

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSvgWidget>

#include <algorithm>

// addAction appends the command at the end of the menu.
QAction *makeMenuCommand(QWidget *menu, const char *name, const QString &caption) {
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QFrame *makeBevel(QWidget *parent, const char *name, const QRect &rect) {
    auto *bevel = new QFrame(parent);
    bevel->setObjectName(QLatin1String(name));
    bevel->setGeometry(rect);
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return bevel;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QPoint &pos) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(pos);
    // Only the position is given; the label takes the size of its text.
    label->adjustSize();
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption,
                        const QRect &rect) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    return button;
}

QWidget *makePicture(QWidget *parent, const char *name, const QString &resource,
                     const QRect &rect) {
    // QSvgWidget draws the SVG scaled to the given rectangle.
    auto *picture = new QSvgWidget(resource, parent);
    picture->setObjectName(QLatin1String(name));
    picture->setGeometry(rect);
    return picture;
}

TextField *makeTextField(QWidget *parent, const char *name, const QRect &rect, const QString &text,
                         const QColor &background) {
    auto *field = new TextField(parent);
    field->setText(text);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(rect);
    field->setAlignment(Qt::AlignCenter);
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The default QColor is invalid, and then the palette is left alone: the field fills no
    // background of its own.
    if (background.isValid()) {
        field->setAutoFillBackground(true);
        QPalette palette = field->palette();
        palette.setColor(QPalette::Window, background);
        field->setPalette(palette);
    }
    return field;
}

void fitCaptions(QWidget *window) {
    // Controls placed by a layout get their size from it first.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->layout())
            widget->layout()->activate();
    }
    if (window->layout())
        window->layout()->activate();
    // Buttons and plain labels count as captions. TextField is left out because it fits its own
    // font each time it is drawn.
    for (QWidget *control : window->findChildren<QWidget *>()) {
        const bool caption =
            qobject_cast<QAbstractButton *>(control) ||
            (qobject_cast<QLabel *>(control) && !qobject_cast<TextField *>(control));
        // Shrinking starts from the control's present font.
        if (caption && !textFits(control))
            fitText(control, control->font());
    }
    // The items of one group are read as one list: they share the smallest of their fonts.
    for (const QButtonGroup *group : window->findChildren<QButtonGroup *>()) {
        const QList<QAbstractButton *> buttons = group->buttons();
        // Fonts are compared by their resolved pixel size, so point-sized and pixel-sized fonts
        // compare alike. For example, buttons at 11, 9 and 11 pixels all get the 9-pixel font.
        const auto smallest = std::min_element(
            buttons.cbegin(), buttons.cend(),
            [](const QAbstractButton *a, const QAbstractButton *b) {
                return QFontInfo(a->font()).pixelSize() < QFontInfo(b->font()).pixelSize();
            });
        // A group without buttons has no smallest font and is skipped.
        if (smallest == buttons.cend())
            continue;
        const QFont font = (*smallest)->font();
        for (QAbstractButton *button : buttons)
            button->setFont(font);
    }
}
