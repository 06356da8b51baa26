#include "main_window.h"

#include "file_dialogs.h"
#include "message_boxes.h"
#include "text_utils.h"
#include "app_icon.h"
#include "path_utils.h"
#include "process_runner.h"
#include "colour_space_dialog.h"
#include "preferences_dialog.h"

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
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <stdexcept>

namespace {

void pumpEvents(int times = 1)
{
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

bool hasMoreThanSpaces(const QString& text)
{
    for (QChar c : text)
        if (c != u' ')
            return true;
    return false;
}

// Raised for failures that end a batch with the error box.
struct BatchError : std::runtime_error {
    explicit BatchError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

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

    // Twips are scaled up where this system's font needs more room than the
    // design gives, so captions keep the user's font and are never cut off.
    ensurePolished();
    m_layoutScale = captionFittingScale();
    placeFixedControls();
    applyGeometry();

    // Design size of the client area; the first resize lays the window out.
    const QRect clientRect = twipsToPixels({0, 0, 9465, 6210});
    resize(clientRect.width(), clientRect.height() + menuBar()->sizeHint().height());

    // Load handler.
    myProcessRunner = new ProcessRunner(this);
    connect(myProcessRunner, &ProcessRunner::stdOutArrived, this, &MainWindow::myProcessHandler_stdOutArrived);
    mySettings().readFromDisk(*this, this);
}

MainWindow::~MainWindow() = default;

void MainWindow::createMenus()
{
    QMenu* mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuSelectColorSpaces = mnuFile->addAction(QStringLiteral("Select Color Spaces..."));
    mnuSelectColorSpaces->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuPreferences = mnuFile->addAction(QStringLiteral("&Preferences..."));
    mnuPreferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuExit = mnuFile->addAction(QStringLiteral("E&xit"));
    mnuExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));

    QMenu* mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp1 = mnuHelp->addAction(QStringLiteral("Help"));
    mnuHelp1->setShortcut(QKeySequence(Qt::Key_F1));
    mnuAbout = mnuHelp->addAction(QStringLiteral("About"));
    mnuAbout->setShortcut(QKeySequence(Qt::Key_F2));

    mnuSelectColorSpaces->setObjectName(QStringLiteral("mnuSelectColorSpaces"));
    mnuPreferences->setObjectName(QStringLiteral("mnuPreferences"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    mnuHelp1->setObjectName(QStringLiteral("mnuHelp1"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));

    // The menus are added to the window too, so that their shortcuts work
    // wherever the focus is inside it.
    addActions({mnuSelectColorSpaces, mnuPreferences, mnuExit, mnuHelp1, mnuAbout});
    connect(mnuSelectColorSpaces, &QAction::triggered, this, &MainWindow::mnuSelectColorSpaces_Click);
    connect(mnuPreferences, &QAction::triggered, this, &MainWindow::mnuPreferences_Click);
    connect(mnuExit, &QAction::triggered, this, &MainWindow::saveAndQuit);
    connect(mnuHelp1, &QAction::triggered, this, &MainWindow::mnuHelp1_Click);
    connect(mnuAbout, &QAction::triggered, this, &MainWindow::mnuAbout_Click);
}

QGroupBox* MainWindow::makeFrame(const QString& name, const QString& caption)
{
    auto* frame = new QGroupBox(caption, centralWidget());
    frame->setObjectName(name);
    // The caption is set into the frame's top line, in red, as the window was
    // designed: its contents begin a short way below the frame's top edge.
    frame->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
        " padding: 0 2px; color: red; }"));
    return frame;
}

void MainWindow::createProcessFrame()
{
    Frame3 = makeFrame(QStringLiteral("Frame3"), QStringLiteral("Step 3. Process Images"));

    Text1 = new QPlainTextEdit(Frame3);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setToolTip(QStringLiteral("Output from Tinctora program"));
    Text1->installEventFilter(this);

    progBar = new QProgressBar(Frame3);
    progBar->setObjectName(QStringLiteral("progBar"));
    progBar->setToolTip(QStringLiteral("Progress bar"));
    progBar->setTextVisible(false);
    progBar->setRange(0, 100);
    progBar->setValue(0);

    lblProgress = new QLabel(Frame3);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));

    const QString captions[2] = {QStringLiteral("Start"), QStringLiteral("Stop")};
    const QString tips[2] = {
        QStringLiteral("Start processing selected files"),
        QStringLiteral("Stop processing -- May become sluggish during processing -- keep pressing!")};
    for (int i = 0; i < 2; ++i) {
        cmdStart[i] = new QPushButton(captions[i], Frame3);
        cmdStart[i]->setObjectName(QStringLiteral("cmdStart_%1").arg(i));
        cmdStart[i]->setToolTip(tips[i]);
        connect(cmdStart[i], &QPushButton::clicked, this, [this, i] { cmdStart_Click(i); });
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        repositionElements();
        return false;
    }
    // The File menu's Ctrl+C and Ctrl+X win over the boxes' copy and cut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination combo = key->keyCombination();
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

void MainWindow::cmdStart_Click(int index)
{
    if (index == 1) {
        myProcessRunner->killProcess();
        bStop = true;
        setProgressText(QStringLiteral("Stopped"));
        return;
    }
    if (m_batchRunning)
        return;  // one batch at a time: the runner drives one child
    try {
        runBatch();
    } catch (const std::exception& e) {
        setBatchRunning(false);
        showMessageBox(this, QMessageBox::Critical, QStringLiteral("Error"),
                       QStringLiteral("An error occurred while running tinctora: \n") + QString::fromStdString(e.what()));
    }
    if (m_quitAfterBatch)
        QCoreApplication::quit();
}

void MainWindow::setBatchRunning(bool running)
{
    m_batchRunning = running;
    cmdStart[0]->setEnabled(!running);
    cmdAddRemove[0]->setEnabled(!running);
    cmdAddRemove[1]->setEnabled(!running);
    ListView1->setAcceptDrops(!running);
    ListView1->viewport()->setAcceptDrops(!running);
    mnuSelectColorSpaces->setEnabled(!running);
    mnuPreferences->setEnabled(!running);
    if (m_preferences)
        m_preferences->setEnabled(!running);
}

void MainWindow::setProgressText(const QString& text)
{
    lblProgress->setText(text);
    fitProgressFont();
    emit progressTextChanged(text);
}

void MainWindow::appendOutputUnlimited(const QString& text)
{
    Text1->moveCursor(QTextCursor::End);
    Text1->insertPlainText(text);
}

void MainWindow::runBatch()
{
    bStop = false;
    const QString arguments = getArguments();
    const QStringList argumentList = getArgumentList();

    if (!fileExists(mySettings().TinctoraLocation)) {
        showMessageBox(this, QMessageBox::Information, QStringLiteral("Cannot launch tinctora"),
                       QStringLiteral("The location of tinctora has not been set correctly.  "
                                      "Please set this in the preferences screen"));
        return;
    }
    const int n = ListView1->count();
    if (n == 0) {
        showMessageBox(this, QMessageBox::Information, QStringLiteral("Cannot launch tinctora"),
                       QStringLiteral("No files to process!  Add some files and try this again."));
        return;
    }

    struct RunningGuard {
        MainWindow* window;
        ~RunningGuard() { window->setBatchRunning(false); }
    } guard{this};
    setBatchRunning(true);

    progBar->setRange(0, n);
    progBar->setValue(0);
    Text1->setPlainText(QStringLiteral("Processing %1 files...please wait").arg(n));
    pumpEvents();
    setProgressText(QString());
    pumpEvents();
    myProcessRunner->setBufferSize(16);

    for (int i = 1; i <= n; ++i) {
        if (bStop) {
            progBar->setValue(0);
            return;
        }
        const QListWidgetItem* entry = ListView1->item(i - 1);
        if (!entry)
            throw BatchError(QStringLiteral("The list has no entry %1.").arg(i));
        const QString imagePath = entry->data(Qt::UserRole).toString();
        const QString location = mySettings().TinctoraLocation;

        const QString commandLine = addQuotes(location) + arguments + QStringLiteral(" ") + addQuotes(imagePath);
        appendOutputUnlimited(QStringLiteral("\n") + commandLine + QStringLiteral("\n"));
        myProcessRunner->ExecuteApp(location, argumentList + QStringList{imagePath});

        progBar->setValue(progBar->value() + 1);
        if (!bStop) {
            const qint64 m = qMax(ListView1->count(), 1);
            setProgressText(QStringLiteral("%1/%2 (%3%)").arg(i).arg(m).arg(qint64(i) * 100 / m));
        }
        if (mySettings().LaunchInViewer != 0)
            launchViewer(imagePath);
    }
    if (bStop)
        progBar->setValue(0);
    else
        setProgressText(QStringLiteral("Finished"));
}

void MainWindow::launchViewer(const QString& imagePath)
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
        throw BatchError(reason);
    }
}

void MainWindow::myProcessHandler_stdOutArrived(const QString& message)
{
    const QString current = Text1->toPlainText();
    if (current.size() + message.size() <= kOutputLimit)
        appendOutputUnlimited(message);
    else
        Text1->setPlainText(current.right(kOutputLimit / 2) + message);
    // No event pumping here: the runner hands out one piece per pass through
    // the event loop, and pumping from inside this handler would nest the
    // next pieces' handlers ever deeper while a child prints fast.
    Text1->moveCursor(QTextCursor::End);
    Text1->ensureCursorVisible();
}

// ---------------------------------------------------------------- dialogs and exit

void MainWindow::mnuSelectColorSpaces_Click()
{
    if (m_batchRunning)
        return;
    ColourSpaceDialog dialog(this);
    dialog.exec();
}

void MainWindow::mnuPreferences_Click()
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
    }
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
}

void MainWindow::saveAndQuit()
{
    if (m_exiting)
        return;
    m_exiting = true;
    mySettings().saveToDisk(*this, this);
    hide();
    if (m_preferences)
        m_preferences->close();
    if (m_batchRunning) {
        // The running child finishes its image; the program ends after it.
        bStop = true;
        m_quitAfterBatch = true;
        return;
    }
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    saveAndQuit();
}
