#include "gui/widgets/textfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// The smallest font a text is shrunk to (5 pixels at the usual 96 dots per inch): a value in
// exponent form still fits its field, smaller would no longer be legible.
constexpr int SmallestPixels = 5;
constexpr double SmallestPoints = 3.75;
// Qt's styles keep this gap between a button's icon and its caption.
constexpr int IconSpacing = 4;

// The caption as drawn: a single "&" marks the shortcut letter and is not shown.
QString shownCaption(const QString &caption) {
    QString shown = caption;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i) == QLatin1Char('&'))
            shown.remove(i, 1);
    }
    return shown;
}

// The room a button's style gives its caption.
QRect captionRect(const QAbstractButton *button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button)) {
        element = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton *>(button)) {
        element = QStyle::SE_RadioButtonContents;
    } else if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
    }
    QRect rect = button->style()->subElementRect(element, &option, button);
    if (!button->icon().isNull())
        rect.setWidth(rect.width() - button->iconSize().width() - IconSpacing);
    return rect;
}

bool shrink(QFont &font) {
    if (font.pixelSize() > 0) {
        if (font.pixelSize() <= SmallestPixels)
            return false;
        font.setPixelSize(font.pixelSize() - 1);
        return true;
    }
    if (font.pointSizeF() <= SmallestPoints)
        return false;
    font.setPointSizeF(std::max(SmallestPoints, font.pointSizeF() - 0.5));
    return true;
}

} // namespace

bool textFits(const QWidget *control) {
    const QFontMetrics metrics(control->font());
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        if (label->text().isEmpty())
            return true;
        const QRect room = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = metrics.boundingRect(room, flags, label->text());
        return needed.width() <= room.width() && needed.height() <= room.height();
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
        if (button->text().isEmpty())
            return true;
        const QRect room = captionRect(button);
        // A check box or radio button also asks for room around its caption (focus frame).
        const bool indicator =
            qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button);
        if (indicator && button->sizeHint().width() > button->width())
            return false;
        return metrics.horizontalAdvance(shownCaption(button->text())) <= room.width() &&
               metrics.height() <= room.height();
    }
    return true;
}

bool fitText(QWidget *control, const QFont &full) {
    QFont font = full;
    control->setFont(font);
    while (!textFits(control)) {
        if (!shrink(font))
            return false;
        control->setFont(font);
    }
    return true;
}
