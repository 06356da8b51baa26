// SPDX-License-Identifier: Apache-2.0
// Modal message boxes of the front end, behind one seam so that tests can
// answer them and inspect what would have been shown.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QUrl>

class QWidget;

// Title of every box that does not name its own.
inline const QString kApplicationTitle = QStringLiteral("TinctoraGui");

// Shows a modal box and returns the button the user pressed. With a
// MessageBoxRecorder alive, nothing is shown: the recorder notes the box and
// gives the answer instead.
// Each link's text, where it occurs in text, is shown as a link to its URL.
struct MessageLink {
    QString text;
    QUrl url;
};
QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           const QList<MessageLink>& links = {});

struct ShownMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QList<MessageLink> links;
};

// Test seam: while an instance lives, showMessageBox records each box and
// answers it with the next queued answer; with none queued it answers with
// Ok when the box has one, otherwise with its lowest-valued button.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void queueAnswer(QMessageBox::StandardButton answer) { m_answers.append(answer); }
    const QList<ShownMessage>& messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

private:
    friend QMessageBox::StandardButton showMessageBox(QWidget*, QMessageBox::Icon, const QString&,
                                                      const QString&, QMessageBox::StandardButtons,
                                                      const QList<MessageLink>&);
    QMessageBox::StandardButton answer(const ShownMessage& shown);

    QList<ShownMessage> m_messages;
    QList<QMessageBox::StandardButton> m_answers;
    MessageBoxRecorder* m_previous = nullptr;
};
