// SPDX-License-Identifier: Apache-2.0
// Open-file dialogs of the front end, behind one seam so that tests can
// answer them and inspect what would have been asked.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Shows a modal open dialog for several existing files; returns their full
// paths in the dialog's order, or an empty list when the user cancels.
QStringList getOpenFileNames(QWidget* parent, const QString& title, const QString& startPath,
                             const QString& filter);

// Shows a modal open dialog for one existing file; returns its full path, or
// an empty text when the user cancels.
QString getOpenFileName(QWidget* parent, const QString& title, const QString& startPath, const QString& filter);

// Shows a modal dialog for one existing folder; returns its full path, or an
// empty text when the user cancels. Recorded with the filter "folder".
QString getExistingFolder(QWidget* parent, const QString& title, const QString& startPath);

struct FileDialogRequest {
    QString title;
    QString startPath;
    QString filter;
    bool multiple = false;
};

// Test seam: while an instance lives, the functions above show nothing; each
// request is noted and answered with the next queued answer (an empty answer
// is a cancel; with none queued the dialog counts as cancelled).
class FileDialogRecorder {
public:
    FileDialogRecorder();
    ~FileDialogRecorder();
    FileDialogRecorder(const FileDialogRecorder&) = delete;
    FileDialogRecorder& operator=(const FileDialogRecorder&) = delete;

    void queueAnswer(const QStringList& paths) { m_answers.append(paths); }
    const QList<FileDialogRequest>& requests() const { return m_requests; }

private:
    friend QStringList answerFileDialog(const FileDialogRequest& request, bool* handled);
    QStringList answer(const FileDialogRequest& request);

    QList<FileDialogRequest> m_requests;
    QList<QStringList> m_answers;
    FileDialogRecorder* m_previous = nullptr;
};
