// SPDX-License-Identifier: Apache-2.0
#include "main_window.h"
#include "main_window_layout.h"

#include "file_dialogs.h"
#include "message_boxes.h"
#include "text_utils.h"
#include "app_icon.h"
#include "path_utils.h"
#include "ini_file.h"
#include "process_runner.h"
#include "colour_space_dialog.h"
#include "preferences_dialog.h"
#include "preview_view.h"
#include "batch_controller.h"
#include "converter_arguments.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// Smallest the progress label's font is made for a long count.
constexpr double kSmallestProgressFontRatio = 0.7;
// A count the progress label shows at the window's full font.
const QString kProgressSample = QStringLiteral("10/10 (100%)");

}  // namespace

MainWindow::MainWindow(Settings& settings, QWidget* parent) : QMainWindow(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tinctora"));
    setWindowIcon(tinctoraIcon());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    ensurePolished();
    createMenus();
    createFileFrame();
    createSliderFrame();
    createProcessFrame();
    createPreviewFrame();
    layOutClient();
    setReadingTabOrder();

    // Load handler.
    m_batch = new BatchController(m_settings, this);
    connect(m_batch, &BatchController::outputArrived, this, &MainWindow::showOutput);
    connect(m_batch, &BatchController::runnerFailed, this, &MainWindow::appendOutputLine);
    connect(m_batch, &BatchController::fileStarted, this, &MainWindow::batchFileStarted);
    connect(m_batch, &BatchController::fileEnded, this, &MainWindow::batchFileEnded);
    connect(m_batch, &BatchController::ended, this, &MainWindow::batchEndedHere);
    m_settings.readFromDisk(*this, this);
    m_previewView->setHistogramShown(m_settings.ShowHistogram != 0);
    setPreviewShown(m_settings.ShowPreview != 0);

    resize(firstSize());
    m_splitter->setSizes({m_stepsPanel->sizeHint().width(), mainWindowSpacing(*this).previewWidth});
    // A stored size and place that no screen can show any more is not used.
    if (!m_settings.WindowGeometry.isEmpty())
        restoreGeometry(QByteArray::fromBase64(m_settings.WindowGeometry.toLatin1()));
}

MainWindow::~MainWindow()
{
    // The list's model empties itself as the child widgets go, after this
    // window has stopped being a MainWindow: nothing of it may answer then.
    disconnect(imageList->model(), nullptr, this, nullptr);
}

void MainWindow::setReadingTabOrder()
{
    // Tab follows the steps as they are read: the list and its buttons, the
    // sliders row by row with each group's lock after it, then the run.
    QList<QWidget*> chain{imageList, addButton, removeButton};
    for (int i = 0; i <= 2; ++i)
        chain.append(sliders[i]);
    chain.append(lockBoxes[1]);
    for (int i = 3; i <= 5; ++i)
        chain.append(sliders[i]);
    chain.append(lockBoxes[0]);
    chain += QList<QWidget*>{sliders[6], resetButton, startButton, stopButton, outputBox};
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void MainWindow::createMenus()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    addFilesAction = fileMenu->addAction(QStringLiteral("&Add Files..."));
    addFilesAction->setShortcut(QKeySequence::Open);
    addFilesAction->setObjectName(QStringLiteral("addFilesAction"));
    fileMenu->addSeparator();
    colourSpacesAction = fileMenu->addAction(QStringLiteral("Select Color Spaces..."));
    colourSpacesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    preferencesAction = fileMenu->addAction(QStringLiteral("&Preferences..."));
    preferencesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    openOutputFolderAction = fileMenu->addAction(QStringLiteral("Open Output &Folder"));
    openOutputFolderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    openOutputFolderAction->setToolTip(QStringLiteral("Show the folder of the corrected images in the file manager"));
    fileMenu->addSeparator();
    exitAction = fileMenu->addAction(QStringLiteral("E&xit"));
    // Ctrl+Q as on every desktop; Ctrl+X as this program always had it.
    exitAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_X)});

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    showPreviewAction = viewMenu->addAction(QStringLiteral("Show &Preview"));
    showPreviewAction->setCheckable(true);
    showPreviewAction->setChecked(true);
    showPreviewAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    showPreviewAction->setObjectName(QStringLiteral("showPreviewAction"));

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpAction = helpMenu->addAction(QStringLiteral("Help"));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    aboutAction = helpMenu->addAction(QStringLiteral("About"));
    aboutAction->setShortcut(QKeySequence(Qt::Key_F2));

    colourSpacesAction->setObjectName(QStringLiteral("colourSpacesAction"));
    preferencesAction->setObjectName(QStringLiteral("preferencesAction"));
    exitAction->setObjectName(QStringLiteral("exitAction"));
    openOutputFolderAction->setObjectName(QStringLiteral("openOutputFolderAction"));
    helpAction->setObjectName(QStringLiteral("helpAction"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));

    // The menus are added to the window too, so that their shortcuts work
    // wherever the focus is inside it.
    addActions({addFilesAction, colourSpacesAction, preferencesAction, openOutputFolderAction, exitAction, showPreviewAction, helpAction,
                aboutAction});
    connect(addFilesAction, &QAction::triggered, this, &MainWindow::addImageFiles);
    connect(showPreviewAction, &QAction::triggered, this, &MainWindow::setPreviewShown);
    connect(openOutputFolderAction, &QAction::triggered, this, &MainWindow::openOutputFolder);
    connect(colourSpacesAction, &QAction::triggered, this, &MainWindow::showColourSpaceDialog);
    connect(preferencesAction, &QAction::triggered, this, &MainWindow::showPreferences);
    connect(exitAction, &QAction::triggered, this, &MainWindow::saveAndQuit);
    connect(helpAction, &QAction::triggered, this, &MainWindow::showHelp);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

QGroupBox* MainWindow::makeFrame(const QString& name, const QString& caption)
{
    auto* frame = new QGroupBox(caption, centralWidget());
    frame->setObjectName(name);
    setFrameLook(*frame, true);
    return frame;
}

void MainWindow::createProcessFrame()
{
    processFrame = makeFrame(QStringLiteral("processFrame"), QStringLiteral("Step 3. Process Images"));

    outputBox = new QPlainTextEdit(processFrame);
    outputBox->setObjectName(QStringLiteral("outputBox"));
    outputBox->setReadOnly(true);
    outputBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outputBox->setToolTip(QStringLiteral("Output from Tinctora program"));
    outputBox->installEventFilter(this);

    progressBar = new QProgressBar(processFrame);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setToolTip(QStringLiteral("Progress bar"));
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);

    progressLabel = new QLabel(processFrame);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    progressLabel->setWordWrap(true);

    startButton = new QPushButton(QStringLiteral("Start"), processFrame);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setToolTip(QStringLiteral("Start processing selected files"));
    connect(startButton, &QPushButton::clicked, this, &MainWindow::startBatch);
    stopButton = new QPushButton(QStringLiteral("Stop"), processFrame);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setToolTip(QStringLiteral("Stop processing -- May become sluggish during processing -- keep pressing!"));
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::stopBatch);
    stopButton->setEnabled(false);  // nothing runs yet

    // The output box and the progress bar take the width left of a column
    // that holds Start, Stop and the progress label, the label on the bar's
    // line and free to use the room up to Stop where a long end wraps.
    const MainWindowSpacing spacing = mainWindowSpacing(*this);
    const int column = std::max({startButton->sizeHint().width(), stopButton->sizeHint().width(),
                                 progressLabel->fontMetrics().horizontalAdvance(kProgressSample) + 4});
    startButton->setMinimumWidth(column);
    stopButton->setMinimumWidth(column);
    progressLabel->setMinimumWidth(column);
    // Its text does not widen the column: a long one wraps or gets a smaller font.
    progressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* grid = new QGridLayout(processFrame);
    grid->setContentsMargins(spacing.margin, spacing.margin, spacing.margin, spacing.margin);
    grid->setSpacing(spacing.margin);
    grid->addWidget(outputBox, 0, 0, 3, 1);
    grid->addWidget(startButton, 0, 1);
    grid->addWidget(stopButton, 1, 1);
    grid->addWidget(progressLabel, 2, 1, 2, 1);
    grid->addWidget(progressBar, 3, 0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+C copies what the user has selected in the output box; without a
    // selection it is the File menu's command, as is Ctrl+X (the box is
    // read-only, so there is nothing to cut).
    if (event->type() == QEvent::ShortcutOverride && watched == outputBox) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination combo = key->keyCombination();
        if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_C) && outputBox->textCursor().hasSelection()) {
            key->accept();  // the box gets the key and copies
            return true;
        }
        if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_C) ||
            combo == QKeyCombination(Qt::ControlModifier, Qt::Key_X))
            return true;  // left unaccepted: the window's shortcut runs
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- arguments

SliderPositions MainWindow::sliderPositions() const
{
    SliderPositions positions{};
    for (int i = 0; i < SliderCount; ++i)
        positions[i] = sliderValue(i);
    return positions;
}

QString MainWindow::getArguments() const
{
    return converterArguments(m_settings, sliderPositions()).text;
}

QStringList MainWindow::getArgumentList() const
{
    return converterArguments(m_settings, sliderPositions()).list;
}

// ---------------------------------------------------------------- batch run

void MainWindow::stopBatch()
{
    if (!m_batchRunning)
        return;
    m_batch->stop();
    setProgressText(QStringLiteral("Stopped"));
}

void MainWindow::startBatch()
{
    if (m_batchRunning)
        return;  // one batch at a time: the runner drives one child
    const int n = imageList->count();
    if (n == 0) {
        // A slip, not a fault: said where the batch's text goes.
        setProgressText(QString());
        appendOutputLine(QStringLiteral("There are no pictures to convert. Add some with Add Files (Ctrl+O) "
                                        "or drop them on the list."));
        return;
    }
    const ConverterSearch search = m_batch->converterSearch();
    if (search.found.isEmpty()) {
        QString places;
        for (const QString& place : search.lookedAt)
            places += QStringLiteral("\n    ") + place;
        showMessageBox(this, QMessageBox::Information, QStringLiteral("Cannot launch tinctora"),
                       QStringLiteral("The location of tinctora has not been set correctly.  "
                                      "Please set this in the preferences screen\n\nLooked for it at:")
                           + places);
        return;
    }

    for (int i = 0; i < n; ++i)
        imageList->setState(i, EntryState::Waiting);
    setBatchRunning(true);
    progressBar->setRange(0, n);
    progressBar->setValue(0);
    outputBox->setPlainText(QStringLiteral("Processing %1 files...please wait").arg(n));
    setProgressText(QString());
    // Taken once: the batch converts every file with the settings of Start.
    m_batch->start(imagePaths(), converterArguments(m_settings, sliderPositions()));
}

void MainWindow::batchFileStarted(int index, const QString& commandLine)
{
    imageList->setState(index, EntryState::Converting);
    if (QListWidgetItem* entry = imageList->item(index))
        imageList->scrollToItem(entry);
    setProgressText(QStringLiteral("%1 of %2").arg(index + 1).arg(m_batch->total()));
    appendOutputUnlimited(QStringLiteral("\n") + commandLine + QStringLiteral("\n"));
}

void MainWindow::batchFileEnded(int index, EntryState state, const QString& reason, const QString& output)
{
    imageList->setState(index, state, reason);
    progressBar->setValue(progressBar->value() + 1);
    // A skipped file's output is an old one: nothing new to look at.
    if (m_settings.LaunchInViewer != 0 && state != EntryState::NotConverted && state != EntryState::Skipped) {
        const QString failure = launchViewer(m_batch->currentPath(), output);
        if (!failure.isEmpty())
            abandonBatch(failure);
    }
}

void MainWindow::batchEndedHere(bool stopped)
{
    const QStringList failedFiles = m_batch->failed();
    const qsizetype failed = failedFiles.size();
    const qsizetype skipped = m_batch->skipped().size();
    const int done = m_batch->done();
    if (failed > 0) {
        appendOutputUnlimited(QStringLiteral("\n\n%1 of %2 files failed:").arg(failed).arg(done));
        for (const QString& path : failedFiles)
            appendOutputUnlimited(QStringLiteral("\n    ") + path);
        outputBox->moveCursor(QTextCursor::End);
        outputBox->ensureCursorVisible();
    }
    imageList->markUnfinished();
    // Skipped files count neither as converted nor as failed: they are named apart.
    if (stopped)
        progressBar->setValue(0);
    else if (failed > 0 && skipped > 0)
        setProgressText(QStringLiteral("Finished (%1 of %2 failed, %3 skipped: output exists)").arg(failed).arg(done).arg(skipped),
                        true);
    else if (failed > 0)
        setProgressText(QStringLiteral("Finished (%1 of %2 failed)").arg(failed).arg(done), true);
    else if (skipped > 0)
        setProgressText(QStringLiteral("Finished (%1 of %2 skipped: output exists)").arg(skipped).arg(done), true);
    else
        setProgressText(QStringLiteral("Finished"));
    setBatchRunning(false);
    if (m_quitAfterBatch)
        QCoreApplication::quit();
}

void MainWindow::abandonBatch(const QString& reason)
{
    m_batch->abandon();
    imageList->markUnfinished();
    setBatchRunning(false);
    showMessageBox(this, QMessageBox::Critical, QStringLiteral("Error"),
                   QStringLiteral("An error occurred while running tinctora: \n") + reason);
    if (m_quitAfterBatch)
        QCoreApplication::quit();
}

void MainWindow::setBatchRunning(bool running)
{
    const bool ended = m_batchRunning && !running;
    m_batchRunning = running;
    startButton->setEnabled(!running);
    stopButton->setEnabled(running);
    addButton->setEnabled(!running);
    addFilesAction->setEnabled(!running);
    removeButton->setEnabled(!running);
    imageList->setAcceptDrops(!running);
    imageList->viewport()->setAcceptDrops(!running);
    colourSpacesAction->setEnabled(!running);
    preferencesAction->setEnabled(!running);
    if (m_preferences)
        m_preferences->setEnabled(!running);
    setAdjustmentsLocked(running);
    if (ended)
        emit batchEnded();
}

void MainWindow::setProgressText(const QString& text, bool mayWrap)
{
    progressLabel->setText(text);
    progressLabel->setToolTip(text);  // the whole text, where a long one is cut
    fitProgressFont(mayWrap);
    emit progressTextChanged(text);
}

void MainWindow::fitProgressFont(bool mayWrap)
{
    // Long counts of large lists get a somewhat smaller font, not cut digits;
    // a text that may wrap keeps the window's font.
    progressLabel->setFont(QFont());
    if (mayWrap)
        return;
    QFont font = progressLabel->font();
    const double full = font.pointSizeF();
    if (full <= 0)
        return;
    const QString text = progressLabel->text();
    while (QFontMetrics(font).horizontalAdvance(text) > progressLabel->contentsRect().width() &&
           font.pointSizeF() - 0.5 >= full * kSmallestProgressFontRatio)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    if (font != progressLabel->font())
        progressLabel->setFont(font);
}

void MainWindow::appendOutputUnlimited(const QString& text)
{
    outputBox->moveCursor(QTextCursor::End);
    outputBox->insertPlainText(text);
}

QString MainWindow::launchViewer(const QString& imagePath, const QString& output)
{
    // Started on its own, with the corrected file as its one argument. The
    // converter's own word wins: with --if-exists=unique it picks the name.
    QProcess viewer;
    viewer.setProgram(m_settings.ImageViewerLocation);
    viewer.setArguments({output.isEmpty() ? getFixedFilename(imagePath) : QFileInfo(output).absoluteFilePath()});
    viewer.setStandardInputFile(QProcess::nullDevice());
    if (!viewer.startDetached()) {
        QString reason = viewer.errorString();
        if (m_settings.ImageViewerLocation.isEmpty() || reason.isEmpty() || reason == QLatin1String("Unknown error"))
            reason = QStringLiteral("The image viewer %1 could not be started. Please choose it in the preferences screen.")
                         .arg(addQuotes(m_settings.ImageViewerLocation));
        return reason;
    }
    return QString();
}

void MainWindow::appendOutputLine(const QString& text)
{
    const QString current = outputBox->toPlainText();
    appendOutputUnlimited((current.isEmpty() || current.endsWith(u'\n') ? QString() : QStringLiteral("\n")) + text);
    outputBox->moveCursor(QTextCursor::End);
    outputBox->ensureCursorVisible();
}

void MainWindow::showOutput(const QString& message)
{
    // The whole run's text is kept: the failures a long batch reported early
    // must still be there to read when it ends.
    appendOutputUnlimited(message);
    // No event pumping here: the runner hands out one piece per pass through
    // the event loop, and pumping from inside this handler would nest the
    // next pieces' handlers ever deeper while a child prints fast.
    outputBox->moveCursor(QTextCursor::End);
    outputBox->ensureCursorVisible();
}

// ---------------------------------------------------------------- dialogs and exit

void MainWindow::showColourSpaceDialog()
{
    if (m_batchRunning)
        return;
    ColourSpaceDialog dialog(m_settings, this);
    dialog.exec();
    requestPreview();
}

void MainWindow::showPreferences()
{
    if (m_batchRunning)
        return;
    // Open already: brought to the front. Otherwise made afresh, so that it
    // shows what the settings hold now.
    if (m_preferences && !m_preferences->isVisible())
        delete m_preferences;
    if (!m_preferences) {
        m_preferences = new PreferencesDialog(m_settings, this);
        m_preferences->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_preferences, &QDialog::finished, this, &MainWindow::requestPreview);
    }
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
}

bool MainWindow::saveAndQuit()
{
    if (m_exiting)
        return true;
    if (m_batchRunning &&
        showMessageBox(this, QMessageBox::Question, QStringLiteral("Tinctora"),
                       QStringLiteral("Images are being converted. Leave anyway?\n"
                                      "The image being converted now is finished first; the rest are not started."),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    m_exiting = true;
    m_settings.WindowGeometry = QString::fromLatin1(saveGeometry().toBase64());
    m_settings.saveToDisk(*this, this);
    hide();
    if (m_preferences)
        m_preferences->close();
    if (m_batchRunning) {
        // The running child finishes its image; the program ends after it.
        m_batch->finishCurrentOnly();
        m_quitAfterBatch = true;
        return true;
    }
    QCoreApplication::quit();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (saveAndQuit())
        event->accept();
    else
        event->ignore();
}

void MainWindow::openOutputFolder()
{
    // The corrected images lie beside their inputs: the folder of the file
    // converted last, else of the selected entry, else of the first one.
    QString image = m_batch->currentPath();
    if (image.isEmpty())
        image = imageList->currentOrFirstPath();
    if (image.isEmpty()) {
        showMessageBox(this, QMessageBox::Information, QStringLiteral("Open Output Folder"),
                       QStringLiteral("No files in the list. The corrected images are saved beside the originals."));
        return;
    }
    const QString folder = QFileInfo(getFixedFilename(image)).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showMessageBox(this, QMessageBox::Warning, QStringLiteral("Open Output Folder"),
                       QStringLiteral("The folder %1 could not be shown.").arg(addQuotes(folder)));
}
