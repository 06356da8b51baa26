// SPDX-License-Identifier: Apache-2.0
#include "batch_controller.h"

#include "ini_file.h"
#include "process_runner.h"
#include "run_report.h"
#include "text_utils.h"

#include <QTimer>

BatchController::BatchController(const Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_runner(new ProcessRunner(this))
{
    connect(m_runner, &ProcessRunner::stdOutArrived, this, [this](const QString& text) {
        if (m_running)
            m_fileOutput += text;
        emit outputArrived(text);
    });
    connect(m_runner, &ProcessRunner::finished, this, &BatchController::fileFinished);
    connect(m_runner, &ProcessRunner::failed, this, [this](const QString& message) {
        if (m_running)
            m_fileOutput += QStringLiteral("\nError: ") + message + u'\n';
        emit runnerFailed(message);
    });
}

ConverterSearch BatchController::converterSearch() const
{
    return findConverter(m_settings.TinctoraLocation, applicationFolder(), qEnvironmentVariable("PATH"));
}

bool BatchController::start(const QStringList& paths, const ConverterArguments& arguments)
{
    if (m_running || paths.isEmpty())
        return false;
    m_paths = paths;
    m_arguments = arguments;
    m_done = 0;
    m_current.clear();
    m_failed.clear();
    m_skipped.clear();
    m_running = true;
    m_stopRequested = false;
    m_runner->setBufferSize(16);
    runNextFile();
    return true;
}

void BatchController::stop()
{
    if (!m_running)
        return;
    m_killed = m_runner->isRunning();
    m_runner->killProcess();
    m_stopRequested = true;
}

void BatchController::finishCurrentOnly()
{
    m_stopRequested = true;
}

void BatchController::abandon()
{
    m_running = false;
}

void BatchController::runNextFile()
{
    if (!m_running)
        return;
    if (m_stopRequested || m_done >= total()) {
        m_running = false;
        emit ended(m_stopRequested);
        return;
    }
    const int index = m_done;
    m_current = m_paths[index];
    m_fileOutput.clear();
    m_killed = false;
    // Looked up for every file: the preferences can change during a batch.
    QString location = converterSearch().found;
    if (location.isEmpty())
        location = m_settings.TinctoraLocation;  // the start fails and says so

    emit fileStarted(index, addQuotes(location) + m_arguments.text + QStringLiteral(" ") + addQuotes(m_current));
    if (!m_runner->start(location, m_arguments.list + QStringList{m_current})) {
        // The runner has said why; the batch goes on with the next file once
        // this handler has returned.
        QTimer::singleShot(0, this, [this] { fileFinished(ProcessRunner::kStartFailed); });
    }
}

void BatchController::fileFinished(int exitCode)
{
    if (!m_running)
        return;
    const int index = m_done++;
    const OutputReport report = outputReport(m_fileOutput, m_current);
    if (m_killed) {
        emit fileEnded(index, BatchFileState::NotConverted, QString(), QString());
    } else if (exitCode != 0) {
        // Every file the converter could not convert ends with a status other than 0.
        m_failed.append(m_current);
        emit fileEnded(index, BatchFileState::Failed, failureReason(m_fileOutput, m_current, exitCode), report.written);
    } else if (!report.existing.isEmpty()) {
        // A kept output ends with status 0 too: only the converter's line tells.
        m_skipped.append(m_current);
        emit fileEnded(index, BatchFileState::Skipped, QStringLiteral("its output %1 exists").arg(report.existing),
                       report.existing);
    } else {
        emit fileEnded(index, BatchFileState::Converted, QString(), report.written);
    }
    runNextFile();  // nothing when a handler of fileEnded abandoned the batch
}
