// SPDX-License-Identifier: Apache-2.0
// Shared set-up for the tests that drive the main window and the dialogs.
#pragma once

#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

// Settings at their defaults, with the INI file in a fresh temporary folder
// (absent until something saves), so no test sees another's file. The
// windows and dialogs under test are given settings().
class FreshSettings {
public:
    FreshSettings() { m_settings.setIniFile(iniPath()); }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("tinctora.ini")); }
    QString folder() const { return m_dir.path(); }
    Settings& settings() { return m_settings; }

private:
    QTemporaryDir m_dir;
    Settings m_settings;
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

// A stand-in picture at path under one scratch folder per test program
// ("/p/a.jpg" becomes <scratch>/p/a.jpg): a file that begins the way its name
// says (TIFF where the name holds ".tif", JPEG otherwise), which is all the
// list looks at and more than the stand-in converter reads. Returns its path.
inline QString pic(const QString& path)
{
    static QTemporaryDir scratch;
    const QString real = scratch.path() + QDir::cleanPath(QStringLiteral("/") + path);
    QDir().mkpath(QFileInfo(real).absolutePath());
    QFile file(real);
    if (file.open(QIODevice::WriteOnly)) {
        const bool tiff = QFileInfo(real).fileName().contains(QLatin1String(".tif"), Qt::CaseInsensitive);
        file.write(tiff ? QByteArray("II*\0", 4) : QByteArray("\xFF\xD8\xFF\xE0", 4));
        file.write(QByteArray(60, '\0'));
    }
    return real;
}

inline QStringList pics(const QStringList& paths)
{
    QStringList real;
    for (const QString& path : paths)
        real.append(pic(path));
    return real;
}
