// SPDX-License-Identifier: Apache-2.0
#include "file_dialogs.h"

#include <QFileDialog>

namespace {
// Puts the desktop's file dialogs behind functions that a FileDialogRecorder can answer instead.
// While a recorder exists, each request is noted and answered from its list and no dialog opens;
// otherwise the call goes to QFileDialog. The pointer to the active recorder is shared by the
// whole program.
FileDialogRecorder* activeRecorder = nullptr;
}

// Recorders nest: the newest answers, and its end reactivates the one before, so they must be
// destroyed in reverse order of creation.
FileDialogRecorder::FileDialogRecorder() : m_previous(activeRecorder) { activeRecorder = this; }

FileDialogRecorder::~FileDialogRecorder() { activeRecorder = m_previous; }

QStringList FileDialogRecorder::answer(const FileDialogRequest& request)
{
    m_requests.append(request);
    // With no answers left the result is an empty list, which looks like a cancelled dialog.
    return m_answers.isEmpty() ? QStringList() : m_answers.takeFirst();
}

QStringList answerFileDialog(const FileDialogRequest& request, bool* handled)
{
    *handled = activeRecorder != nullptr;
    return activeRecorder ? activeRecorder->answer(request) : QStringList();
}

QStringList getOpenFileNames(QWidget* parent, const QString& title, const QString& startPath,
                             const QString& filter)
{
    bool handled = false;
    const QStringList recorded = answerFileDialog({title, startPath, filter, true}, &handled);
    if (handled)
        return recorded;
    return QFileDialog::getOpenFileNames(parent, title, startPath, filter);
}

QString getOpenFileName(QWidget* parent, const QString& title, const QString& startPath, const QString& filter)
{
    bool handled = false;
    const QStringList recorded = answerFileDialog({title, startPath, filter, false}, &handled);
    // value(0) gives an empty string for an empty list.
    if (handled)
        return recorded.value(0);
    return QFileDialog::getOpenFileName(parent, title, startPath, filter);
}

QString getExistingFolder(QWidget* parent, const QString& title, const QString& startPath)
{
    bool handled = false;
    const QStringList recorded = answerFileDialog({title, startPath, QStringLiteral("folder"), false}, &handled);
    if (handled)
        return recorded.value(0);
    return QFileDialog::getExistingDirectory(parent, title, startPath);
}
