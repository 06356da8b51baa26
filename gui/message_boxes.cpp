// SPDX-License-Identifier: Apache-2.0
#include "message_boxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QSpacerItem>
#include <QWidget>

namespace {
MessageBoxRecorder* activeRecorder = nullptr;

// A text already broken into lines by its author is shown with those breaks,
// as far as the screen allows, rather than wrapped again at the box's narrow
// default width (which leaves a word or two alone on every other line).
void widenForAuthoredLines(QMessageBox& box, const QString& text)
{
    if (!text.contains(u'\n'))
        return;
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const QScreen* screen = box.screen();
    if (!label || !grid || !screen)
        return;
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = qMax(widest, label->fontMetrics().horizontalAdvance(line));
    // The box itself grows no wider than about screen width - 480 (at most
    // 1000); leave room for the icon and the margins.
    const int room = qMin(screen->availableGeometry().width() - 480, 1000) - 150;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
    grid->addItem(new QSpacerItem(qMin(widest + 1, room), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), column);
}
}  // namespace

MessageBoxRecorder::MessageBoxRecorder() : m_previous(activeRecorder) { activeRecorder = this; }

MessageBoxRecorder::~MessageBoxRecorder() { activeRecorder = m_previous; }

QMessageBox::StandardButton MessageBoxRecorder::answer(const ShownMessage& shown)
{
    m_messages.append(shown);
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (shown.buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (shown.buttons.toInt() & bit)
            return static_cast<QMessageBox::StandardButton>(bit);
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           const QList<MessageLink>& links)
{
    if (activeRecorder)
        return activeRecorder->answer(ShownMessage{icon, title, text, buttons, links});

    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (!links.isEmpty()) {
        // Everything else stays plain text: it is escaped before the links go in.
        QString html = text.toHtmlEscaped();
        for (const MessageLink& link : links)
            html.replace(link.text.toHtmlEscaped(), QStringLiteral("<a href=\"%1\">%2</a>")
                                                        .arg(link.url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                                             link.text.toHtmlEscaped()));
        html.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
        html.replace(u'\n', QStringLiteral("<br>"));
        box.setTextFormat(Qt::RichText);
        box.setText(html);
        box.setTextInteractionFlags(Qt::TextBrowserInteraction);
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setOpenExternalLinks(true);
    }
    widenForAuthoredLines(box, text);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
