// SPDX-License-Identifier: Apache-2.0
// Shared set-up for the tests that drive the main window and the dialogs.
#pragma once

#include "settings.h"

#include <QDir>
#include <QMimeData>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

// Settings at their defaults, with the INI file in a fresh temporary folder
// (absent until something saves), so no test sees another's file.
class FreshSettings {
public:
    FreshSettings()
    {
        mySettings().setDefaults();
        mySettings().setIniFile(iniPath());
    }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("tinctora.ini")); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Handles events until window's batch has ended (at once when none runs).
template <typename Window>
bool waitForBatchEnd(Window& window, int timeoutMs = 120000)
{
    QSignalSpy ended(&window, &Window::batchEnded);
    return !window.isBatchRunning() || ended.wait(timeoutMs);
}

template <typename T>
T* child(const QObject* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// Puts files in a window's list the way a drop from a file manager does.
template <typename Window>
void dropFiles(Window& window, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    window.addDroppedFiles(&data);
}
