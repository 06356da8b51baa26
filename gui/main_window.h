// SPDX-License-Identifier: Apache-2.0
// The front end's main window: the image list (step 1), the adjustment
// sliders (step 2), the batch run with its output, progress and Start/Stop
// buttons (step 3), and beside them a live preview of the selected picture.
#pragma once

#include "settings.h"
#include "converter_location.h"
#include "preview_types.h"
#include "batch_controller.h"
#include "image_list.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSplitter;
class QTimer;
class PreviewPanel;
class QFileSystemWatcher;
class PreviewView;
class ProcessRunner;
class PreferencesDialog;

class MainWindow : public QMainWindow, public SliderStateStore {
    Q_OBJECT

public:
    // Runs the load handler: creates the runner and reads the settings file
    // (settings.iniFile()), which also restores the sliders and locks. The
    // window and its dialogs read and change settings, which must outlive it.
    explicit MainWindow(Settings& settings, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Argument text shared by all files of a batch, as shown in the output
    // box: every piece begins with a space; paths are in double quotes.
    QString getArguments() const;
    // The same arguments as the converter receives them, one per element.
    // Paths are passed whole; the user's own texts (output-name suffix,
    // extra arguments) are split as a command line would split them.
    QStringList getArgumentList() const;
    // The sliders' positions now, for converterArguments().
    SliderPositions sliderPositions() const;

    // Full path of the corrected file that the converter writes for aFilename.
    QString getFixedFilename(const QString& aFilename) const;

    // Start runs the listed images one after the other; Stop ends the
    // running child and the batch.
    void startBatch();
    void stopBatch();
    void resetSliders();
    void sliderChanged(int index);

    void addImageFiles();
    // Where the first Add dialog opens: the user's pictures, else home.
    static QString firstImageFolder();
    void removeSelectedImages();
    // Adds the local files and folders of a drop; anything else is ignored.
    void addDroppedFiles(const QMimeData* data);
    // Adds files named on the command line (made absolute); the first one
    // added is selected, so that the preview shows it.
    void addImagePaths(const QStringList& paths);
    // Paths in list order (the keys of the entries).
    QStringList imagePaths() const;

    // What the last or running batch did with an entry. Idle: no batch has
    // touched it yet.
    using EntryState = ImageList::EntryState;
    static constexpr int kStateRole = ImageList::kStateRole;
    static constexpr int kReasonRole = ImageList::kReasonRole;
    EntryState entryState(int row) const;
    // The words an entry shows after its name for a state ("" for Idle).
    static QString entryStateText(EntryState state);

    void showOutput(const QString& message);

    void showColourSpaceDialog();
    void showPreferences();
    void showHelp();
    void showAbout();

    // Saves the settings, sliders, locks and the window's place, and ends the
    // program. During a batch the user is asked first (false: they stayed);
    // on leaving, the window goes away at once, the running file is allowed
    // to finish and the program ends when it has.
    bool saveAndQuit();
    // Shows the folder of the corrected images in the desktop's file manager.
    void openOutputFolder();

    // The preview beside the frames; hidden, the compact window comes back.
    // Kept in the settings' ShowPreview.
    void setPreviewShown(bool shown);
    bool isPreviewShown() const { return m_previewShown; }
    PreviewView* previewView() const { return m_previewView; }
    // The picture the preview shows: the first selected entry, else the first
    // entry; empty when the list is empty or the file is gone.
    QString previewedImagePath() const;
    // Asks for a new preview once the current event has been handled, so
    // that a burst of changes (a slider dragged, its group following) makes
    // one request.
    void requestPreview();

    bool isBatchRunning() const { return m_batchRunning; }
    ProcessRunner* processRunner() const { return m_batch->runner(); }
    BatchController* batchController() const { return m_batch; }

    static QString helpText();
    static QString aboutText();
    // Slider value label: value / 1000 with two decimals, user's separator.
    static QString sliderLabelText(int value);
    // Slider quotient for a command line: value / 1000, shortest form, '.'.
    static QString sliderArgumentText(int value);

    // SliderStateStore: what the settings store loads and saves.
    int sliderValue(int index) const override;
    int sliderMinimum(int index) const override;
    int sliderMaximum(int index) const override;
    void setSliderValue(int index, int value) override;
    int lockState(int index) const override;
    void setLockState(int index, int state) override;

    Settings& settings() const { return m_settings; }

signals:
    // The progress label's new text, each time it is set.
    void progressTextChanged(const QString& text);
    // A batch has ended, however it ended.
    void batchEnded();
    // A request has gone to the preview engine.
    void previewRequested(const PreviewRequest& request);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenus();
    void setReadingTabOrder();
    // A frame of the client area, with its caption in red.
    QGroupBox* makeFrame(const QString& name, const QString& caption);
    void createFileFrame();
    void createSliderFrame();
    void createProcessFrame();
    void createPreviewFrame();
    void createThumbnails();
    // The frames in their layouts, the preview in a splitter beside the steps.
    void layOutClient();
    // The first size: the steps' own, the preview's room beside them, as far
    // as the screen has room.
    QSize firstSize() const;
    // Takes the layouts' smallest size as the window's at once.
    void applyMinimumSize();
    // What the preview does when it is shown or hidden.
    void previewVisibilityChanged(bool shown);
    void fitProgressFont(bool mayWrap);

    // The batch controller's news, shown.
    void batchFileStarted(int index, const QString& commandLine);
    void batchFileEnded(int index, EntryState state, const QString& reason, const QString& output);
    void batchEndedHere(bool stopped);
    // Ends the batch where it is, with the error box.
    void abandonBatch(const QString& reason);
    // Starts the viewer on the corrected file, which is output when the
    // converter named it, else the name predicted for imagePath; gives why
    // it failed, or "".
    QString launchViewer(const QString& imagePath, const QString& output);
    void setBatchRunning(bool running);
    // The adjustments cannot change while a batch converts with them.
    void setAdjustmentsLocked(bool locked);
    // Lists the readable pictures among paths (folders opened, files already
    // listed passed over) and says in the output box which were left out and
    // why. Returns the row of the first entry added, -1 when none was.
    int addPictures(const QStringList& paths);
    // Adds text on a line of its own at the end of the output box.
    void appendOutputLine(const QString& text);
    void refreshValueLabels();
    void appendOutputUnlimited(const QString& text);
    // A text that mayWrap uses more than one line where it needs to; the
    // others keep to one, in a smaller font where they must.
    void setProgressText(const QString& text, bool mayWrap = false);

    // Window state.
    Settings& m_settings;
    BatchController* m_batch = nullptr;
    bool m_batchRunning = false;
    bool m_quitAfterBatch = false;
    bool m_exiting = false;
    QString m_lastImageFolder;

    // Controls.
    QGroupBox* fileFrame = nullptr;
    QGroupBox* sliderFrame = nullptr;
    QGroupBox* processFrame = nullptr;
    ImageList* imageList = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPlainTextEdit* outputBox = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressLabel = nullptr;
    std::array<QScrollBar*, 7> sliders{};
    std::array<QLabel*, 7> valueLabels{};
    std::array<QLabel*, 7> sliderCaptions{};
    std::array<QLabel*, 4> scaleLabels{};
    std::array<QLabel*, 2> headings{};
    std::array<QCheckBox*, 2> lockBoxes{};
    QPushButton* resetButton = nullptr;
    QAction* addFilesAction = nullptr;

    QAction* colourSpacesAction = nullptr;
    QAction* preferencesAction = nullptr;
    QAction* exitAction = nullptr;
    QAction* openOutputFolderAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* aboutAction = nullptr;

    QPointer<PreferencesDialog> m_preferences;

    // Preview.
    QGroupBox* previewFrame = nullptr;
    QWidget* m_stepsPanel = nullptr;  // the three steps, left of the splitter
    QSplitter* m_splitter = nullptr;
    PreviewPanel* m_previewPanel = nullptr;
    PreviewView* m_previewView = nullptr;
    QAction* showPreviewAction = nullptr;
    bool m_previewShown = true;
    QString m_previewAnsweredPath;  // the picture of the preview's last answer
    QString m_thumbnailsHeldFor;    // the thumbnails wait for the preview's first view of it
    static constexpr int kThumbnailHoldLimitMs = 3000;
    int m_widthWithPreview = 0;  // the window's width when the preview was hidden; 0: not hidden yet
};
