// SPDX-License-Identifier: Apache-2.0
#include "main_window.h"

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

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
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
#include <QTextCursor>
#include <QTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

bool hasMoreThanSpaces(const QString& text)
{
    for (QChar c : text)
        if (c != u' ')
            return true;
    return false;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tinctora"));
    setWindowIcon(tinctoraIcon());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    createMenus();
    createFileFrame();
    createSliderFrame();
    createProcessFrame();
    createPreviewFrame();

    // Twips are scaled up where this system's font needs more room than the
    // design gives, so captions keep the user's font and are never cut off.
    ensurePolished();
    m_layoutScale = captionFittingScale();
    placeFixedControls();
    applyGeometry();

    // Load handler.
    m_runner = new ProcessRunner(this);
    connect(m_runner, &ProcessRunner::stdOutArrived, this, &MainWindow::showOutput);
    connect(m_runner, &ProcessRunner::finished, this, &MainWindow::fileFinished);
    mySettings().readFromDisk(*this, this);
    m_previewView->setHistogramShown(mySettings().ShowHistogram != 0);
    setPreviewShown(mySettings().ShowPreview != 0);

    // The first size: the design's, with the preview's room beside it, as
    // far as the screen has room. The first resize lays the window out.
    const int menuHeight = menuBar()->sizeHint().height();
    QSize first = twipsToPixels({0, 0, defaultClientTwips().width(), defaultClientTwips().height()}).size();
    first.rheight() += menuHeight;
    if (const QScreen* shown = screen()) {
        const QSize room = shown->availableSize() * 0.95;
        first = first.boundedTo(room).expandedTo(minimumSize());
    }
    resize(first);
    // A stored size and place that no screen can show any more is not used.
    if (!mySettings().WindowGeometry.isEmpty())
        restoreGeometry(QByteArray::fromBase64(mySettings().WindowGeometry.toLatin1()));
}

MainWindow::~MainWindow()
{
    // The list's model empties itself as the child widgets go, after this
    // window has stopped being a MainWindow: nothing of it may answer then.
    disconnect(imageList->model(), nullptr, this, nullptr);
}

void MainWindow::createMenus()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    colourSpacesAction = fileMenu->addAction(QStringLiteral("Select Color Spaces..."));
    colourSpacesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    preferencesAction = fileMenu->addAction(QStringLiteral("&Preferences..."));
    preferencesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    openOutputFolderAction = fileMenu->addAction(QStringLiteral("Open Output &Folder"));
    openOutputFolderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    openOutputFolderAction->setToolTip(QStringLiteral("Show the folder of the corrected images in the file manager"));
    fileMenu->addSeparator();
    exitAction = fileMenu->addAction(QStringLiteral("E&xit"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));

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
    addActions({colourSpacesAction, preferencesAction, openOutputFolderAction, exitAction, showPreviewAction, helpAction,
                aboutAction});
    connect(showPreviewAction, &QAction::triggered, this, &MainWindow::setPreviewShown);
    connect(openOutputFolderAction, &QAction::triggered, this, &MainWindow::openOutputFolder);
    connect(colourSpacesAction, &QAction::triggered, this, &MainWindow::showColourSpaceDialog);
    connect(preferencesAction, &QAction::triggered, this, &MainWindow::showPreferences);
    connect(exitAction, &QAction::triggered, this, &MainWindow::saveAndQuit);
    connect(helpAction, &QAction::triggered, this, &MainWindow::showHelp);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

QGroupBox* MainWindow::makeFrame(const QString& name, const QString& caption, bool stepFrame)
{
    auto* frame = new QGroupBox(caption, centralWidget());
    frame->setObjectName(name);
    // The caption is set into the frame's top line, in red for the steps, as
    // the window was designed: its contents begin a short way below the
    // frame's top edge.
    frame->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
        " padding: 0 2px; color: %1; }").arg(stepFrame ? QStringLiteral("red") : QStringLiteral("palette(window-text)")));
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
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        repositionElements();
        return false;
    }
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

namespace {

struct ArgumentPiece {
    QString text;       // as written on the shown command line
    QStringList argv;   // as the converter receives it
};

QList<ArgumentPiece> argumentPieces(const Settings& s, const MainWindow& window)
{
    QList<ArgumentPiece> pieces;
    auto pathPiece = [&pieces](const QString& option, const QString& path) {
        pieces.append({QStringLiteral(" ") + option + addQuotes(path), {option + path}});
    };
    auto plainPiece = [&pieces](const QString& piece) {
        pieces.append({QStringLiteral(" ") + piece, {piece}});
    };
    // The user's own texts are split as the converter's command line would
    // split them, so that what runs is what the output box shows.
    auto userPiece = [&pieces](const QString& text) {
        pieces.append({QStringLiteral(" ") + text, splitCommandLine(text)});
    };

    if (s.useInputColorSpace != 0 && !s.inputColorSpace.isEmpty())
        pathPiece(QStringLiteral("-i"), s.inputColorSpace);
    if (s.useOutputColorSpace != 0 && !s.outputColorSpace.isEmpty())
        pathPiece(QStringLiteral("-o"), s.outputColorSpace);

    static const char* const options[7] = {"-sr", "-sg", "-sb", "-gl", "-gm", "-gh", "-pp"};
    for (int i = 0; i < 7; ++i) {
        const int neutral = i == 6 ? 0 : 1000;
        const int value = window.sliderValue(i);
        if (value != neutral)
            plainPiece(QLatin1String(options[i]) + MainWindow::sliderArgumentText(value));
    }

    if (s.JPEGUseInputValue == 0)
        plainPiece(QStringLiteral("-q") + QString::number(s.JPEGQuality));
    if (hasMoreThanSpaces(s.OutputNameString))
        userPiece(QStringLiteral("-f") + s.OutputNameString);
    if (hasMoreThanSpaces(s.CommandLineArgs))
        userPiece(s.CommandLineArgs);
    if (s.TransferTimeStamp != 0)
        plainPiece(QStringLiteral("-e"));
    if (s.EmbedColourProfile != 0)
        plainPiece(QStringLiteral("--embed-profile"));
    plainPiece(QStringLiteral("-a") + QString::number(s.OutputFileFormat));
    return pieces;
}

}  // namespace

QString MainWindow::getArguments() const
{
    QString text;
    for (const ArgumentPiece& piece : argumentPieces(mySettings(), *this))
        text += piece.text;
    return text;
}

QStringList MainWindow::getArgumentList() const
{
    QStringList argv;
    for (const ArgumentPiece& piece : argumentPieces(mySettings(), *this))
        argv += piece.argv;
    return argv;
}

// ---------------------------------------------------------------- batch run

void MainWindow::stopBatch()
{
    m_runner->killProcess();
    m_stopRequested = true;
    setProgressText(QStringLiteral("Stopped"));
}

void MainWindow::startBatch()
{
    if (m_batchRunning)
        return;  // one batch at a time: the runner drives one child
    m_stopRequested = false;
    const QString arguments = getArguments();
    const QStringList argumentList = getArgumentList();

    const ConverterSearch search = converterSearch();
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
    const int n = imageList->count();
    if (n == 0) {
        showMessageBox(this, QMessageBox::Information, QStringLiteral("Cannot launch tinctora"),
                       QStringLiteral("No files to process!  Add some files and try this again."));
        return;
    }

    m_batch = Batch{arguments, argumentList, n, 0, QString(), {}};
    setBatchRunning(true);
    progressBar->setRange(0, n);
    progressBar->setValue(0);
    outputBox->setPlainText(QStringLiteral("Processing %1 files...please wait").arg(n));
    setProgressText(QString());
    m_runner->setBufferSize(16);
    runNextFile();
}

void MainWindow::runNextFile()
{
    if (m_stopRequested || m_batch.done >= m_batch.total) {
        endBatch();
        return;
    }
    const int i = m_batch.done + 1;
    const QListWidgetItem* entry = imageList->item(i - 1);
    if (!entry) {
        abandonBatch(QStringLiteral("The list has no entry %1.").arg(i));
        return;
    }
    m_batch.imagePath = entry->data(Qt::UserRole).toString();
    // Looked up for every file: the preferences can change during a batch.
    QString location = converterSearch().found;
    if (location.isEmpty())
        location = mySettings().TinctoraLocation;  // the start fails and says so

    const QString commandLine =
        addQuotes(location) + m_batch.arguments + QStringLiteral(" ") + addQuotes(m_batch.imagePath);
    appendOutputUnlimited(QStringLiteral("\n") + commandLine + QStringLiteral("\n"));
    if (!m_runner->start(location, m_batch.argumentList + QStringList{m_batch.imagePath})) {
        // The runner has said why; the batch goes on with the next file once
        // this handler has returned.
        QTimer::singleShot(0, this, [this] { fileFinished(ProcessRunner::kStartFailed); });
    }
}

ConverterSearch MainWindow::converterSearch() const
{
    return findConverter(mySettings().TinctoraLocation, applicationFolder(), qEnvironmentVariable("PATH"));
}

void MainWindow::fileFinished(int exitCode)
{
    if (!m_batchRunning)
        return;
    const int i = ++m_batch.done;
    // Every file the converter could not convert ends with a status other than 0.
    if (exitCode != 0)
        m_batch.failed.append(m_batch.imagePath);
    progressBar->setValue(progressBar->value() + 1);
    if (!m_stopRequested) {
        const qint64 m = qMax(imageList->count(), 1);
        setProgressText(QStringLiteral("%1/%2 (%3%)").arg(i).arg(m).arg(qint64(i) * 100 / m));
    }
    if (mySettings().LaunchInViewer != 0) {
        const QString failure = launchViewer(m_batch.imagePath);
        if (!failure.isEmpty()) {
            abandonBatch(failure);
            return;
        }
    }
    runNextFile();
}

void MainWindow::endBatch()
{
    const qsizetype failed = m_batch.failed.size();
    if (failed > 0) {
        appendOutputUnlimited(QStringLiteral("\n\n%1 of %2 files failed:").arg(failed).arg(m_batch.done));
        for (const QString& path : m_batch.failed)
            appendOutputUnlimited(QStringLiteral("\n    ") + path);
        outputBox->moveCursor(QTextCursor::End);
        outputBox->ensureCursorVisible();
    }
    if (m_stopRequested)
        progressBar->setValue(0);
    else if (failed > 0)
        setProgressText(QStringLiteral("Finished (%1 of %2 failed)").arg(failed).arg(m_batch.done), true);
    else
        setProgressText(QStringLiteral("Finished"));
    setBatchRunning(false);
    if (m_quitAfterBatch)
        QCoreApplication::quit();
}

void MainWindow::abandonBatch(const QString& reason)
{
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
    addButton->setEnabled(!running);
    removeButton->setEnabled(!running);
    imageList->setAcceptDrops(!running);
    imageList->viewport()->setAcceptDrops(!running);
    colourSpacesAction->setEnabled(!running);
    preferencesAction->setEnabled(!running);
    if (m_preferences)
        m_preferences->setEnabled(!running);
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

void MainWindow::appendOutputUnlimited(const QString& text)
{
    outputBox->moveCursor(QTextCursor::End);
    outputBox->insertPlainText(text);
}

QString MainWindow::launchViewer(const QString& imagePath)
{
    // Started on its own, with the corrected file as its one argument.
    QProcess viewer;
    viewer.setProgram(mySettings().ImageViewerLocation);
    viewer.setArguments({getFixedFilename(imagePath)});
    viewer.setStandardInputFile(QProcess::nullDevice());
    if (!viewer.startDetached()) {
        QString reason = viewer.errorString();
        if (mySettings().ImageViewerLocation.isEmpty() || reason.isEmpty() || reason == QLatin1String("Unknown error"))
            reason = QStringLiteral("The image viewer %1 could not be started. Please choose it in the preferences screen.")
                         .arg(addQuotes(mySettings().ImageViewerLocation));
        return reason;
    }
    return QString();
}

void MainWindow::showOutput(const QString& message)
{
    const QString current = outputBox->toPlainText();
    if (current.size() + message.size() <= kOutputLimit)
        appendOutputUnlimited(message);
    else
        outputBox->setPlainText(current.right(kOutputLimit / 2) + message);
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
    ColourSpaceDialog dialog(this);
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
        m_preferences = new PreferencesDialog(this);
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
    mySettings().WindowGeometry = QString::fromLatin1(saveGeometry().toBase64());
    mySettings().saveToDisk(*this, this);
    hide();
    if (m_preferences)
        m_preferences->close();
    if (m_batchRunning) {
        // The running child finishes its image; the program ends after it.
        m_stopRequested = true;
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
    QString image = m_batch.imagePath;
    if (image.isEmpty() && !imageList->selectedItems().isEmpty())
        image = imageList->selectedItems().first()->data(Qt::UserRole).toString();
    if (image.isEmpty() && imageList->count() > 0)
        image = imageList->item(0)->data(Qt::UserRole).toString();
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
