/*
 * Shows a modal message box, or, while a recorder exists, passes the message to the newest one,
 * which stores it and answers without opening a window. Recorders nest through the shared
 * activeRecorder pointer, so they must be destroyed in reverse order of creation.
 */
#include "MessageBoxes.h"

#include <QWidget>

namespace {
MessageBoxRecorder* activeRecorder = nullptr;
}

MessageBoxRecorder::MessageBoxRecorder() : m_previous(activeRecorder) { activeRecorder = this; }

MessageBoxRecorder::~MessageBoxRecorder() { activeRecorder = m_previous; }

QMessageBox::StandardButton MessageBoxRecorder::answer(const ShownMessage& shown)
{
    m_messages.append(shown);
    // Queued answers go out first in, first out, and are not checked against the buttons offered.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (shown.buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    // Without Ok the lowest set bit wins: Yes (0x4000) with No (0x10000) gives Yes. The loop ends
    // when the bit shifts out to 0.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (shown.buttons.toInt() & bit)
            return static_cast<QMessageBox::StandardButton>(bit);
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons)
{
    if (activeRecorder)
        return activeRecorder->answer(ShownMessage{icon, title, text, buttons});

    QMessageBox box(icon, title, text, buttons, parent);
    // Stops Qt from reading markup-like characters in the text as rich text.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
