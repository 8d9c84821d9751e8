/*
 * A label that refits its font to its text on every paint, starting each time from the font and
 * alignment it had at its first fit.
 */
#include "gui/widgets/textfield.h"

#include "gui/widgets/textfit.h"

TextField::TextField(QWidget *parent)
    : QLabel(parent) {}

void TextField::fit() {
    if (m_fittedText == text() && m_fittedSize == size() && m_fullFont)
        return;
    // Recorded once, so a font shrunk earlier never becomes the starting point.
    if (!m_fullFont) {
        m_fullFont = font();
        m_alignment = alignment();
    }
    m_fittedText = text();
    m_fittedSize = size();
    setAlignment(m_alignment);
    const bool whole = fitText(this, *m_fullFont);
    // Left alignment keeps the start of the text in view.
    if (!whole)
        setAlignment((m_alignment & Qt::AlignVertical_Mask) | Qt::AlignLeft);
}

void TextField::paintEvent(QPaintEvent *event) {
    fit();
    QLabel::paintEvent(event);
}
