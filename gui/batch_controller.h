// SPDX-License-Identifier: Apache-2.0
// A batch: the listed files converted one after the other, one converter run
// each, with the arguments taken at Start. It knows nothing of widgets; the
// window follows it through its signals.
#pragma once

#include "converter_arguments.h"
#include "converter_location.h"

#include <QObject>
#include <QString>
#include <QStringList>

class ProcessRunner;

// What a batch did with a file. Idle: no batch has touched it yet. Skipped:
// its output existed and was kept, as --if-exists=skip asks; neither
// converted nor failed.
enum class BatchFileState { Idle, Waiting, Converting, Converted, Failed, NotConverted, Skipped };

class BatchController : public QObject {
    Q_OBJECT

public:
    // settings is read for the converter's location before every file, so a
    // corrected location helps the files still to come.
    explicit BatchController(const Settings& settings, QObject* parent = nullptr);

    ProcessRunner* runner() const { return m_runner; }
    bool isRunning() const { return m_running; }
    int total() const { return int(m_paths.size()); }
    int done() const { return m_done; }
    // The file being converted, else the one converted last ("" before any).
    QString currentPath() const { return m_current; }
    // Files whose run ended with a status other than 0, in batch order.
    QStringList failed() const { return m_failed; }
    // Files left alone because their output existed, in batch order.
    QStringList skipped() const { return m_skipped; }

    // Where the converter is found now, and where it was looked for.
    ConverterSearch converterSearch() const;

    // Starts converting paths; false when a batch runs already or paths is
    // empty. The first file starts before this returns.
    bool start(const QStringList& paths, const ConverterArguments& arguments);
    // Ends the running file at once; the rest are not converted.
    void stop();
    // Lets the running file finish; the rest are not converted.
    void finishCurrentOnly();
    // Ends the batch here without ended(): the owner has its own reason.
    void abandon();

signals:
    void fileStarted(int index, const QString& commandLine);
    void outputArrived(const QString& text);
    // reason: why a Failed file failed, in the converter's words, or for a
    // Skipped one which output exists. output: the file the converter wrote
    // (or kept) as it named it, "" when it did not say.
    void fileEnded(int index, BatchFileState state, const QString& reason, const QString& output);
    // The batch is over: every file ran, or it was stopped (stopped true).
    void ended(bool stopped);
    // The runner could not start or stop a converter.
    void runnerFailed(const QString& message);

private:
    void runNextFile();
    void fileFinished(int exitCode);

    const Settings& m_settings;
    ProcessRunner* m_runner = nullptr;
    QStringList m_paths;
    ConverterArguments m_arguments;
    int m_done = 0;
    QString m_current;
    QString m_fileOutput;  // what the running file's converter has printed
    QStringList m_failed;
    QStringList m_skipped;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_killed = false;  // stop() ended the running file
};
