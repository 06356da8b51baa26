// SPDX-License-Identifier: Apache-2.0
// What a Linux desktop user expects of the main window and its dialogs:
// keyboard, files, window size and place, failures, leaving, the file manager.
#include "colour_space_dialog.h"
#include "converter_location.h"
#include "file_dialogs.h"
#include "main_window.h"
#include "message_boxes.h"
#include "preferences_dialog.h"
#include "window_test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The macro is a string literal from the build, so the path is joined at compile time. Tests that
// run a batch put it in TinctoraLocation, and the window then starts this program in place of the
// real converter.
const QString kFakeConverter = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_tinctora");

// Makes a small script and the folders above it. A QVERIFY that fails in here returns from the
// helper, not from the test that called it: the failure is recorded, but the caller goes on.
void makeFile(const QString& path, bool executable)
{
    // QFile::open makes no folders, so the parents have to come first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // The owner's execute bit is added to the bits the file already has. Without it the file
    // exists but is no program, which is the difference the search rows rely on.
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

}  // namespace

// Receives the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In the order of the requests, so a test can compare the whole list at once.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name as a string, so it must stay a slot named "open"
    // that takes a QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

// Drives a real MainWindow with key presses, drops and clicks, then reads its widgets, its image
// paths and its settings. Tests start from their own FreshSettings, so what one stores does not
// reach the next. Dialogs that would wait for a person are answered by recorders whose answers are
// queued before the action that opens them. Qt runs a slot once for each row of the slot of the
// same name ending in _data. The clipboard, the environment and the URL handler belong to the
// whole process, so tests that touch them clear or restore them.
class tst_desktop_habits : public QObject {
    Q_OBJECT

private slots:
    void slidersMoveFromTheKeyboard();
    void converterIsLookedFor_data();
    void converterIsLookedFor();
    void firstAddDialogOpensInPicturesOrHome();
    void deleteKeyRemovesTheSelection();
    void minimumSizeAndRoomForTheSliders();
    void failedFilesAreCountedAndNamed();
    void dialogsHaveACloseButton();
    void ctrlCCopiesASelectionInTheOutputBox();
    void leavingDuringABatchAsksFirst();
    void windowPlaceIsRemembered();
    void listShowsNamesWithThePathAsToolTip();
    void outputFolderOpensInTheFileManager();
    void desktopShortcutsBesideTheOldOnes();
    void tabFollowsTheReadingOrder();
    void focusedSliderShowsAMark();
};

void tst_desktop_habits::slidersMoveFromTheKeyboard()
{
    // Declared before the window, so it is destroyed after it and the settings outlive the window
    // that was given them.
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    // A widget has keyboard focus only in the active window, so being visible is not enough for
    // the hasFocus check and the keys below.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* red = child<QScrollBar>(&window, "slider_0");
    auto* push = child<QScrollBar>(&window, "slider_6");
    // A plain QScrollBar takes no focus from the keyboard, so the window has to give its sliders a
    // policy that includes the Tab bit.
    QVERIFY(red->focusPolicy() & Qt::TabFocus);
    red->setFocus();
    QVERIFY(red->hasFocus());

    // Arrows step by 10, Page Up/Down by 100; the lock carries the group along.
    QTest::keyClick(red, Qt::Key_Right);
    // The slider rests at 1000, so one arrow press gives 1010.
    QCOMPARE(red->value(), 1010);
    QCOMPARE(child<QScrollBar>(&window, "slider_2")->value(), 1010);
    QTest::keyClick(red, Qt::Key_PageUp);
    QCOMPARE(red->value(), 1110);
    QTest::keyClick(red, Qt::Key_Left);
    QTest::keyClick(red, Qt::Key_PageDown);
    // 1110 less 10 for the arrow and less 100 for Page Down is back at the resting value.
    QCOMPARE(red->value(), 1000);
    // The label shows thousandths of the slider value: 1000 reads as 1.00, with the decimal sign
    // of the user's locale.
    QCOMPARE(child<QLabel>(&window, "valueLabel_0")->text(), QLocale().toString(1.0, 'f', 2));

    // Tab reaches the sliders too.
    push->setFocus();
    QTest::keyClick(push, Qt::Key_Right);
    // This slider rests at 0, not 1000, so a single step shows as 10.
    QCOMPARE(push->value(), 10);
}

void tst_desktop_habits::converterIsLookedFor_data()
{
    // Folders below a temporary root: "build/gui" holds the front end,
    // "build/converter" the converter of the build tree, "bin" is on PATH.
    QTest::addColumn<QString>("configured");
    // The search stops at the first program it finds, so placesLooked is the position of the hit
    // in the order: configured file, beside the front end, build tree, then the PATH folders.
    QTest::addColumn<QStringList>("programs");  // executable files to make
    QTest::addColumn<QStringList>("plainFiles");
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("placesLooked");

    // The second program is a decoy: the configured file must win, and the search must end after
    // one place.
    QTest::newRow("configured location exists") << "opt/tinctora" << QStringList{"opt/tinctora", "build/gui/tinctora"}
                                                << QStringList{} << "opt/tinctora" << 1;
    // The missing configured file counts as a place looked at, so the hit beside the front end is
    // the second. The copy in bin must not be preferred.
    QTest::newRow("beside the front end") << "missing/tinctora" << QStringList{"build/gui/tinctora", "bin/tinctora"}
                                          << QStringList{} << "build/gui/tinctora" << 2;
    QTest::newRow("build tree") << "missing/tinctora" << QStringList{"build/converter/tinctora", "bin/tinctora"}
                                << QStringList{} << "build/converter/tinctora" << 3;
    // An empty configured location is not counted. That leaves build/gui, build/converter, empty
    // and bin, which makes 4.
    QTest::newRow("on PATH") << "" << QStringList{"bin/tinctora"} << QStringList{} << "bin/tinctora" << 4;
    // The file beside the front end has the right name but no execute bit. It counts as looked at
    // and the search goes on: configured, build/gui, build/converter, empty and bin make 5.
    QTest::newRow("a file that is no program is passed over")
        << "missing/tinctora" << QStringList{"bin/tinctora"} << QStringList{"build/gui/tinctora"} << "bin/tinctora" << 5;
    // A file without the execute bit in the build tree does not count as found either, so the
    // result is empty after all 5 places.
    QTest::newRow("nowhere") << "missing/tinctora" << QStringList{} << QStringList{"build/converter/tinctora"} << ""
                             << 5;
}

void tst_desktop_habits::converterIsLookedFor()
{
    QFETCH(QString, configured);
    QFETCH(QStringList, programs);
    QFETCH(QStringList, plainFiles);
    QFETCH(QString, found);
    QFETCH(int, placesLooked);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    // "build/gui" is passed as the front end's folder and "empty" stands on PATH without a program
    // in it. The other folders appear only when a row puts a file there.
    QVERIFY(root.mkpath("build/gui") && root.mkpath("empty"));
    for (const QString& program : programs)
        makeFile(root.filePath(program), true);
    for (const QString& file : plainFiles)
        makeFile(root.filePath(file), false);

    // The relative entry in the middle must be skipped altogether: it appears neither as a hit nor
    // in the list of places looked at.
    const QString path = root.filePath("empty") + ":relative/bin:" + root.filePath("bin");
    // An empty name is passed on as an empty string, because joining it to the root would give the
    // root folder itself as the configured location.
    const ConverterSearch search = findConverter(configured.isEmpty() ? QString() : root.filePath(configured),
                                                 root.filePath("build/gui"), path);
    QCOMPARE(search.found, found.isEmpty() ? QString() : root.filePath(found));
    QCOMPARE(search.lookedAt.size(), placesLooked);
    // The full list also fixes the order of the search, which the count alone would not show.
    if (found.isEmpty())
        QCOMPARE(search.lookedAt, (QStringList{root.filePath("missing/tinctora"), root.filePath("build/gui/tinctora"),
                                               root.filePath("build/converter/tinctora"),
                                               root.filePath("empty/tinctora"), root.filePath("bin/tinctora")}));
}

void tst_desktop_habits::firstAddDialogOpensInPicturesOrHome()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    FileDialogRecorder dialogs;
    // Answers are used up in the order they are queued, and an empty list means the user
    // cancelled.
    dialogs.queueAnswer({});
    dialogs.queueAnswer({QStringLiteral("/p/a.jpg")});
    dialogs.queueAnswer({});
    window.addImageFiles();
    window.addImageFiles();
    window.addImageFiles();

    // Qt can name a Pictures folder that does not exist, so the home folder is expected unless the
    // path really is a folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString first = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    QCOMPARE(dialogs.requests().at(0).startPath, first);
    QVERIFY(dialogs.requests().at(0).startPath != QCoreApplication::applicationDirPath());
    QCOMPARE(dialogs.requests().at(1).startPath, first);  // cancelling chose no folder
    // The folder of the file chosen in the second dialog becomes the start of the third.
    QCOMPARE(dialogs.requests().at(2).startPath, QStringLiteral("/p"));
}

void tst_desktop_habits::deleteKeyRemovesTheSelection()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    dropFiles(window, pics({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg"}));
    auto* list = child<QListWidget>(&window, "imageList");
    list->setFocus();
    // Rows count from 0, so rows 1 and 3 are 2.jpg and 4.jpg.
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    // The two selected rows are not neighbours. Once row 1 is gone, 4.jpg moves from row 3 to row
    // 2, so a removal that used stale row numbers would leave the wrong files here.
    QCOMPARE(window.imagePaths(), pics({"/p/1.jpg", "/p/3.jpg"}));
    QTest::keyClick(list, Qt::Key_Delete);  // nothing selected: nothing goes
    QCOMPARE(window.imagePaths().size(), 2);
}

void tst_desktop_habits::minimumSizeAndRoomForTheSliders()
{
    FreshSettings fresh;
    // Set before the window is built, since its layout and minimum size follow from it.
    fresh.settings().ShowPreview = 0;  // the compact window: the three frames fill it
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The minimum has to lie above 450 by 320, because that is the size asked for below to show
    // that the window refuses it.
    QVERIFY(window.minimumWidth() > 450 && window.minimumHeight() > 320);

    // Run at both sizes. A failed check returns from the lambda alone, so the test is marked as
    // failed but continues with its next line.
    auto checkNothingOverlapsOrIsCut = [&] {
        // A geometry is given in the parent's coordinates, so these rectangles can be compared
        // only while the buttons and the label share one parent.
        const QRect stop = child<QPushButton>(&window, "stopButton")->geometry();
        const QRect label = child<QLabel>(&window, "progressLabel")->geometry();
        QVERIFY2(!stop.intersects(label), "Stop covers the progress label");
        QVERIFY(!child<QPushButton>(&window, "startButton")->geometry().intersects(stop));
        for (const char* frameName : {"fileFrame", "sliderFrame", "processFrame"}) {
            const auto* frame = child<QGroupBox>(&window, frameName);
            // Direct children only: the geometry of a deeper widget is relative to its own parent
            // and could not be held against the frame's rectangle.
            for (const QWidget* w : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                QVERIFY2(frame->rect().contains(w->geometry()),
                         qPrintable(w->objectName() + QStringLiteral(" is cut off in ") + frameName));
        }
    };

    // Asked for less, the window keeps its minimum, where everything fits.
    window.resize(450, 320);
    // The window system may apply a resize later, so the size is polled rather than read once.
    QTRY_COMPARE(window.size(), window.minimumSize());
    checkNothingOverlapsOrIsCut();
    const int smallSlider = child<QScrollBar>(&window, "slider_0")->width();

    // In a large window the sliders take the room: wider, and spread down.
    window.resize(window.minimumWidth() * 2, window.minimumHeight() * 2);
    QTRY_COMPARE(window.width(), window.minimumWidth() * 2);
    checkNothingOverlapsOrIsCut();
    const auto* frame = child<QGroupBox>(&window, "sliderFrame");
    const QRect red = child<QScrollBar>(&window, "slider_0")->geometry();
    // The slider must gain more than a third of the frame's new width. In a frame 900 wide, a
    // slider that was 200 wide has to exceed 500.
    QVERIFY2(red.width() > smallSlider + frame->width() / 3, qPrintable(QString::number(red.width())));
    QVERIFY(child<QLabel>(&window, "valueLabel_0")->geometry().left() > red.right());
    // The reset button has to end in the lowest quarter of the frame, which shows that the rows
    // spread down instead of staying bunched at the top.
    QVERIFY(child<QPushButton>(&window, "resetButton")->geometry().bottom() > frame->height() * 3 / 4);
}

void tst_desktop_habits::failedFilesAreCountedAndNamed()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Changed after the window is built: the batch must take the location from the settings when
    // it starts, not from a copy made earlier.
    fresh.settings().TinctoraLocation = kFakeConverter;
    // The fake converter fails on the names that contain "fail", here the second and the fourth.
    const QStringList files = pics({"/p/a.jpg", "/p/b fail.jpg", "/p/c.jpg", "/p/d fail.tif"});
    dropFiles(window, files);
    child<QPushButton>(&window, "startButton")->click();
    QVERIFY(waitForBatchEnd(window));

    const auto* label = child<QLabel>(&window, "progressLabel");
    QCOMPARE(label->text(), QStringLiteral("Finished (2 of 4 failed)"));
    // Shown whole, in the window's font, on more than one line where it needs them.
    QCOMPARE(label->font(), window.font());
    const QRect room = label->contentsRect();
    // Measures the text wrapped to the label's width. Too many lines make the height too large,
    // and a word that cannot be broken makes the width too large.
    const QRect need = label->fontMetrics().boundingRect(room, Qt::AlignLeft | Qt::TextWordWrap, label->text());
    QVERIFY2(need.width() <= room.width() && need.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height())));
    // Failed files count as done, so the bar reaches 4 and not 2.
    QCOMPARE(child<QProgressBar>(&window, "progressBar")->value(), 4);
    const QString output = child<QPlainTextEdit>(&window, "outputBox")->toPlainText();
    // The summary is the end of the output, after an empty line, and gives the full paths in list
    // order.
    QVERIFY2(output.endsWith(QStringLiteral("\n\n2 of 4 files failed:\n    ") + files[1] + QStringLiteral("\n    ") +
                             files[3]),
             qPrintable(output));

    // A batch without failures ends on the plain word.
    child<QListWidget>(&window, "imageList")->clear();
    // The list was emptied first because a drop adds to what is already there.
    dropFiles(window, {pic("/p/a.jpg")});
    child<QPushButton>(&window, "startButton")->click();
    QVERIFY(waitForBatchEnd(window));
    QCOMPARE(child<QLabel>(&window, "progressLabel")->text(), QStringLiteral("Finished"));
    // Also shows that nothing of the first batch's summary is left in the box.
    QVERIFY(!child<QPlainTextEdit>(&window, "outputBox")->toPlainText().contains(QStringLiteral("failed")));
}

void tst_desktop_habits::dialogsHaveACloseButton()
{
    FreshSettings fresh;
    PreferencesDialog preferences(fresh.settings());
    ColourSpaceDialog colours(fresh.settings());
    // The casts give both pointers one type, which a braced list in a range-for needs.
    for (QDialog* dialog : {static_cast<QDialog*>(&preferences), static_cast<QDialog*>(&colours)}) {
        const Qt::WindowFlags flags = dialog->windowFlags();
        // With CustomizeWindowHint a window gets just the title bar parts that are asked for, so
        // the close button has to be named as well. Without that hint the platform's usual buttons
        // apply.
        QVERIFY2(!(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint),
                 qPrintable(dialog->objectName()));
        // The title bar's close button is Cancel: nothing is stored.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }
}

void tst_desktop_habits::ctrlCCopiesASelectionInTheOutputBox()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* box = child<QPlainTextEdit>(&window, "outputBox");
    box->setPlainText(QStringLiteral("Processing 1 of 1: /p/a.jpg -> /p/a_fixed.jpg"));
    QTextCursor cursor = box->textCursor();
    // "Processing 1 of 1: " is 19 characters long and the input path is 8, so 19 to 27 selects
    // exactly "/p/a.jpg".
    cursor.setPosition(19);
    cursor.setPosition(27, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    box->setFocus();
    // Text left on the clipboard from before could otherwise pass for the copied path.
    QApplication::clipboard()->clear();

    bool dialogSeen = false;
    // Ctrl+C is also the shortcut of the colour space command. If that won, a modal dialog could
    // hold up keyClick, so the timer cancels it from inside the dialog's event loop and the test
    // fails instead of hanging.
    QTimer::singleShot(0, this, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogSeen = true;
            child<QPushButton>(modal, "cancelButton")->click();
        }
    });
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!dialogSeen);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/p/a.jpg"));
}

void tst_desktop_habits::leavingDuringABatchAsksFirst()
{
    FreshSettings fresh;
    // Programs inherit the environment as it is when they start, so this has to be set before
    // startBatch. It keeps the first file in work while the questions are asked.
    qputenv("FAKE_TINCTORA_SLOW_MS", "60000");
    MainWindow window(fresh.settings());
    fresh.settings().TinctoraLocation = kFakeConverter;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    dropFiles(window, pics({"/p/a slow.jpg", "/p/b.jpg"}));
    window.startBatch();
    QVERIFY(window.isBatchRunning());

    MessageBoxRecorder boxes;
    // One No for Ctrl+X and one for the close button.
    boxes.queueAnswer(QMessageBox::No);
    boxes.queueAnswer(QMessageBox::No);
    QTest::keyClick(&window, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages().first().icon, QMessageBox::Question);
    QCOMPARE(boxes.messages().first().buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(window.isVisible());
    QVERIFY(window.isBatchRunning());
    // Leaving normally writes the INI file, so its absence shows that the answer is awaited before
    // anything is saved.
    QVERIFY(!QFile::exists(fresh.iniPath()));

    // The title bar's close asks as well.
    window.close();
    QCOMPARE(boxes.messages().size(), 2);
    QVERIFY(window.isVisible());

    window.stopBatch();
    // The batch has to be over before the window goes and before the variable is taken back for
    // the tests that follow.
    QVERIFY(waitForBatchEnd(window));
    qunsetenv("FAKE_TINCTORA_SLOW_MS");
}

void tst_desktop_habits::windowPlaceIsRemembered()
{
    FreshSettings fresh;
    QSize size;
    {
        MainWindow window(fresh.settings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // An odd offset from the minimum gives a size the window would hardly take by itself, so
        // finding it again means it was remembered.
        size = window.minimumSize() + QSize(123, 45);
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        window.saveAndQuit();
    }
    QFile ini(fresh.iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // The newline in front makes the key start a line, so a longer key that merely ends in this
    // name does not match.
    QVERIFY(ini.readAll().contains("\nWindowGeometry="));

    // The first window is destroyed by now. The new one takes its size while it is being built,
    // from the same settings object, and need not be shown.
    MainWindow again(fresh.settings());
    QCOMPARE(again.size(), size);
}

void tst_desktop_habits::listShowsNamesWithThePathAsToolTip()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    const QString deep = pic("/home/someone/Pictures/2026/holiday in the mountains/day 3/DSC01234.JPG");
    dropFiles(window, {deep, "/p/folder.d/"});
    auto* list = child<QListWidget>(&window, "imageList");
    QCOMPARE(list->item(0)->text(), QStringLiteral("DSC01234.JPG"));
    // Files of the same name in different folders look alike in the list, so the tool tip carries
    // the whole path.
    QCOMPARE(list->item(0)->toolTip(), deep);
    QCOMPARE(window.imagePaths().first(), deep);
}

void tst_desktop_habits::outputFolderOpensInTheFileManager()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    UrlCatcher catcher;
    // Takes over "file" URLs for the whole process, so no real file manager starts. It has to be
    // unset again before the catcher is destroyed.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    auto* action = child<QAction>(&window, "openOutputFolderAction");

    MessageBoxRecorder boxes;
    action->trigger();  // nothing listed: says where the outputs go
    QCOMPARE(boxes.messages().size(), 1);
    QVERIFY(catcher.opened.isEmpty());

    const QStringList files = pics({"/p/first/a.jpg", "/p/second folder/b.jpg"});
    dropFiles(window, files);
    // With files listed but none selected, the folder of the first one is opened.
    action->trigger();
    // A selection takes precedence: now the second file's folder is wanted, whose name contains a
    // space.
    child<QListWidget>(&window, "imageList")->item(1)->setSelected(true);
    action->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.opened,
             (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(files[0]).absolutePath()),
                          QUrl::fromLocalFile(QFileInfo(files[1]).absolutePath())}));
    // Still the one message from the empty list; opening a folder adds none.
    QCOMPARE(boxes.messages().size(), 1);
}

void tst_desktop_habits::desktopShortcutsBesideTheOldOnes()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Quit has several key sequences, so the test looks for the two it needs and allows others
    // beside them.
    const QList<QKeySequence> quit = child<QAction>(&window, "exitAction")->shortcuts();
    QVERIFY(quit.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    QVERIFY(quit.contains(QKeySequence(Qt::CTRL | Qt::Key_X)));
    QCOMPARE(child<QAction>(&window, "helpAction")->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(child<QAction>(&window, "colourSpacesAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    QVERIFY(!child<QPushButton>(&window, "stopButton")->isEnabled());  // nothing runs

    // Ctrl+O adds files, wherever the focus is.
    FileDialogRecorder dialogs;
    dialogs.queueAnswer({pic("/keys/a.jpg")});
    // A slider handles keys itself, so it is a fair place to show that the shortcut still reaches
    // the window.
    child<QScrollBar>(&window, "slider_3")->setFocus();
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs.requests().size(), 1);
    QCOMPARE(window.imagePaths(), QStringList{pic("/keys/a.jpg")});
}

void tst_desktop_habits::tabFollowsTheReadingOrder()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    child<QListWidget>(&window, "imageList")->setFocus();
    QStringList order{QStringLiteral("imageList")};
    // The starting widget and 15 presses give 16 names, the length of the list expected below.
    for (int i = 0; i < 15; ++i) {
        // Each press goes to the widget that has the focus at that moment, since a key sent to a
        // fixed widget would not walk on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    // Stop is skipped while it is off.
    QCOMPARE(order, (QStringList{"imageList", "addButton", "removeButton", "slider_0", "slider_1", "slider_2",
                                 "lockBox_1", "slider_3", "slider_4", "slider_5", "lockBox_0", "slider_6",
                                 "resetButton", "startButton", "outputBox", order.last()}));
}

void tst_desktop_habits::focusedSliderShowsAMark()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* slider = child<QScrollBar>(&window, "slider_4");
    // The focus is put elsewhere first, so the picture of the plain slider cannot already carry
    // the mark.
    child<QListWidget>(&window, "imageList")->setFocus();
    const QImage plain = slider->grab().toImage();
    slider->setFocus();
    QTRY_VERIFY(slider->hasFocus());
    const QImage focused = slider->grab().toImage();
    QVERIFY(plain != focused);
    child<QListWidget>(&window, "imageList")->setFocus();
    // The mark must vanish without a trace. The comparison is repeated because the repaint may
    // follow a little later.
    QTRY_COMPARE(slider->grab().toImage(), plain);
}

// Supplies main() with a QApplication. The moc file is included below because classes with
// Q_OBJECT are defined in this source file.
QTEST_MAIN(tst_desktop_habits)
#include "tst_desktop_habits.moc"
