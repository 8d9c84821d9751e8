#pragma once

class QFont;
class QWidget;

// Captions and values at fixed places were laid out for narrower fonts than Linux desktops
// offer; these keep every text whole.

// Whether the text of a label, button, check box or radio button shows whole, in width and
// height, in the control's present font.
bool textFits(const QWidget *control);
// Gives the control the largest font, from `full` down to a smallest readable size, in which its
// text fits; false when even the smallest does not.
bool fitText(QWidget *control, const QFont &full);
