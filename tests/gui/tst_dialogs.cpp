// SPDX-License-Identifier: Apache-2.0
// The preferences and colour-space dialogs: filled from the settings, written
// back on OK only.
#include "converter_location.h"
#include "file_dialogs.h"
#include "message_boxes.h"
#include "ini_file.h"
#include "path_utils.h"
#include "main_window.h"
#include "colour_space_dialog.h"
#include "preferences_dialog.h"
#include "window_test_support.h"
#include "icc_profiles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

// Fills the two dialogs from a fresh settings object, changes their widgets by object name and
// compares the settings before and after they close. Values pass from settings to widgets when a
// dialog is built and back when it is accepted, so tests prepare the settings before they build
// the dialog. Cancel and Escape have to leave the settings untouched, and so does an OK that is
// refused. Where the result matters further on, the test follows it into the INI file or the
// converter's arguments. File dialogs and message boxes are replaced by recorders for as long as
// these are in scope.
class tst_dialogs : public QObject {
    Q_OBJECT

private slots:
    void preferencesShowDefaults();
    void preferencesOkStoresEverything();
    void preferencesCancelAndEscapeDiscard_data();
    void preferencesCancelAndEscapeDiscard();
    void preferencesEnterAccepts();
    void preferencesKeepOnlyAConverterThatIsThere();
    void preferencesBrowseStartsFromStoredValue();
    void preferencesOutputFolderAndExistingOutputs();
    void preferencesDepthRoundTrip_data();
    void preferencesDepthRoundTrip();
    void preferencesIsModelessAndSingle();
    void colorSpacesShowDefaults();
    void colorSpacesRowsAndOk();
    void colorSpacesCancelAndEscape();
    void colorSpacesSelectFile();
    void colorSpacesTellProfilesAndTakeEachPhotosOwn();
};

// ------------------------------------------------------------------ preferences

void tst_dialogs::preferencesShowDefaults()
{
    FreshSettings fresh;
    PreferencesDialog dialog(fresh.settings());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));
    // The converter a batch would use; nothing where there is none.
    QCOMPARE(child<QLineEdit>(&dialog, "converterLocationEdit")->text(),
             findConverter(fresh.settings().TinctoraLocation, applicationFolder(), qEnvironmentVariable("PATH")).found);
    // The same number has to appear on the slider and, as text, in the label beside it.
    QCOMPARE(child<QScrollBar>(&dialog, "qualitySlider")->value(), 92);
    QCOMPARE(child<QLabel>(&dialog, "qualityLabel")->text(), QStringLiteral("92"));
    QVERIFY(child<QCheckBox>(&dialog, "keepQualityBox")->isChecked());
    QCOMPARE(child<QLineEdit>(&dialog, "suffixEdit")->text(), QStringLiteral("_fixed"));
    QCOMPARE(child<QLineEdit>(&dialog, "extraArgumentsEdit")->text(), QStringLiteral("-v3"));
    QCOMPARE(child<QLineEdit>(&dialog, "viewerEdit")->text(), QString());
    QVERIFY(child<QRadioButton>(&dialog, "formatButton_0")->isChecked());
    QVERIFY(!child<QRadioButton>(&dialog, "formatButton_1")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "timeStampBox")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "embedProfileBox")->isChecked());
    QVERIFY(!child<QCheckBox>(&dialog, "launchViewerBox")->isChecked());
    QCOMPARE(child<QLineEdit>(&dialog, "outputFolderEdit")->text(), QString());
    // The box's entries stand in the order of the enum, so its index and the stored value are the
    // same number.
    QCOMPARE(child<QComboBox>(&dialog, "ifExistsBox")->currentIndex(), int(OutputOverwrite));
    QCOMPARE(child<QComboBox>(&dialog, "depthBox")->currentIndex(), 0);  // as the input has
}

void tst_dialogs::preferencesOkStoresEverything()
{
    FreshSettings fresh;
    PreferencesDialog dialog(fresh.settings());
    dialog.show();
    // A converter that really exists, because OK refuses a location where there is none.
    const QString converter = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_tinctora");
    child<QLineEdit>(&dialog, "converterLocationEdit")->setText(converter);
    auto* quality = child<QScrollBar>(&dialog, "qualitySlider");
    quality->setValue(40);
    QCOMPARE(child<QLabel>(&dialog, "qualityLabel")->text(), QStringLiteral("40"));
    // Moves the slider the way its arrow does. One step is 1, so 40 becomes 41, and the label has
    // to follow this as well as setValue.
    quality->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(child<QLabel>(&dialog, "qualityLabel")->text(), QStringLiteral("41"));
    child<QCheckBox>(&dialog, "keepQualityBox")->setChecked(false);
    child<QLineEdit>(&dialog, "suffixEdit")->setText(QStringLiteral(" _web "));
    // The default is "-v3". Emptied, it must be stored as empty and not fall back to the default.
    child<QLineEdit>(&dialog, "extraArgumentsEdit")->clear();
    child<QCheckBox>(&dialog, "launchViewerBox")->setChecked(true);
    child<QLineEdit>(&dialog, "viewerEdit")->setText(QStringLiteral("/usr/bin/viewer"));
    child<QCheckBox>(&dialog, "timeStampBox")->setChecked(true);
    child<QCheckBox>(&dialog, "embedProfileBox")->setChecked(true);
    child<QRadioButton>(&dialog, "formatButton_2")->setChecked(true);
    // The folder exists, as OK demands, and the two slashes at its end show that the path is
    // tidied before it is stored.
    child<QLineEdit>(&dialog, "outputFolderEdit")->setText(fresh.folder() + QStringLiteral("//"));
    child<QComboBox>(&dialog, "ifExistsBox")->setCurrentIndex(OutputUnique);
    // The third entry stands for 16 bits. The settings hold the depth itself, so 16 is expected
    // below and not the index 2.
    child<QComboBox>(&dialog, "depthBox")->setCurrentIndex(2);

    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    const Settings& s = fresh.settings();
    QCOMPARE(s.TinctoraLocation, converter);
    QCOMPARE(s.JPEGQuality, 41);
    // The check box was cleared, so the quality of 41 applies rather than the input's own.
    QCOMPARE(s.JPEGUseInputValue, 0);
    QCOMPARE(s.OutputNameString, QStringLiteral(" _web "));  // as typed
    QCOMPARE(s.CommandLineArgs, QString());
    QCOMPARE(s.LaunchInViewer, 1);
    QCOMPARE(s.ImageViewerLocation, QStringLiteral("/usr/bin/viewer"));
    QCOMPARE(s.TransferTimeStamp, 1);
    QCOMPARE(s.EmbedColourProfile, 1);
    QCOMPARE(s.OutputFileFormat, 2);
    // The slashes typed at the end are gone. The suffix above, by contrast, keeps its spaces,
    // since they can be part of a file name.
    QCOMPARE(s.OutputFolder, QDir::cleanPath(fresh.folder()));
    QCOMPARE(s.IfOutputExists, int(OutputUnique));
    QCOMPARE(s.OutputDepth, 16);
}

void tst_dialogs::preferencesCancelAndEscapeDiscard_data()
{
    QTest::addColumn<bool>("escape");
    // Both ways out run through the same test body and must have the same effect.
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
}

void tst_dialogs::preferencesCancelAndEscapeDiscard()
{
    QFETCH(bool, escape);
    FreshSettings fresh;
    PreferencesDialog dialog(fresh.settings());
    dialog.show();
    // Escape is sent as a key press, which needs the dialog to be the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // A slider, a text, a radio button and a combo box are changed, so a widget of any of these
    // kinds that wrote straight to the settings would be caught.
    child<QScrollBar>(&dialog, "qualitySlider")->setValue(10);
    child<QLineEdit>(&dialog, "suffixEdit")->setText(QStringLiteral("_gone"));
    child<QRadioButton>(&dialog, "formatButton_1")->setChecked(true);
    child<QComboBox>(&dialog, "depthBox")->setCurrentIndex(1);
    auto* edit = child<QLineEdit>(&dialog, "extraArgumentsEdit");
    // The key goes to a line edit inside the dialog, as it would for someone typing. The edit has
    // to let Escape through to the dialog.
    edit->setFocus();
    if (escape)
        QTest::keyClick(edit, Qt::Key_Escape);
    else
        QTest::mouseClick(child<QPushButton>(&dialog, "cancelButton"), Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    // These are the defaults of a fresh settings object, none of which equals what was set above.
    QCOMPARE(fresh.settings().JPEGQuality, 92);
    QCOMPARE(fresh.settings().OutputNameString, QStringLiteral("_fixed"));
    QCOMPARE(fresh.settings().OutputFileFormat, 0);
    QCOMPARE(fresh.settings().OutputDepth, 0);
}

void tst_dialogs::preferencesEnterAccepts()
{
    FreshSettings fresh;
    PreferencesDialog dialog(fresh.settings());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* edit = child<QLineEdit>(&dialog, "suffixEdit");
    edit->setText(QStringLiteral("_typed"));
    edit->setFocus();
    // Return in a line edit has to press OK, not Cancel or one of the browse buttons.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(fresh.settings().OutputNameString, QStringLiteral("_typed"));
}

void tst_dialogs::preferencesKeepOnlyAConverterThatIsThere()
{
    FreshSettings fresh;
    // Lies in the test's own folder, where nothing makes it, so the path is sure to be missing.
    fresh.settings().TinctoraLocation = fresh.folder() + QStringLiteral("/gone/tinctora");
    PreferencesDialog dialog(fresh.settings());
    dialog.show();
    auto* location = child<QLineEdit>(&dialog, "converterLocationEdit");
    // The box shows what the search finds, or nothing, so a stale path is not offered as if it
    // worked. The setting itself stays as it is until OK.
    QVERIFY(location->text() != fresh.settings().TinctoraLocation);  // never shown

    // Typed wrong: OK says so and keeps the dialog; nothing is stored.
    location->setText(fresh.folder() + QStringLiteral("/typo/tinctora"));
    {
        // Lives for the refused OK alone. The message has to name the path as typed, so the user
        // can see the slip.
        MessageBoxRecorder boxes;
        QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(boxes.messages().size(), 1);
        QVERIFY(boxes.messages().first().text.contains(location->text()));
    }
    QVERIFY(dialog.isVisible());
    // The old value is still there: the check comes before the storing.
    QCOMPARE(fresh.settings().TinctoraLocation, fresh.folder() + QStringLiteral("/gone/tinctora"));

    // Emptied: stored empty, and a batch looks beside the program and on the PATH.
    location->clear();
    // An empty location is accepted without a message, unlike a wrong one, because it asks for the
    // search.
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(fresh.settings().TinctoraLocation, QString());
}

void tst_dialogs::preferencesBrowseStartsFromStoredValue()
{
    FreshSettings fresh;
    fresh.settings().TinctoraLocation = QStringLiteral("/opt/stored/tinctora");
    PreferencesDialog dialog(fresh.settings());
    auto* location = child<QLineEdit>(&dialog, "converterLocationEdit");
    auto* viewer = child<QLineEdit>(&dialog, "viewerEdit");
    // Text typed but not yet accepted, to tell apart which of the two paths the file dialog starts
    // from.
    location->setText(QStringLiteral("/typed/by/hand"));

    FileDialogRecorder dialogs;
    // The first answer goes to the converter's dialog and the second, a cancelled one, to the
    // viewer's, in the order of the clicks below.
    dialogs.queueAnswer({QStringLiteral("/usr/local/bin/tinctora")});
    dialogs.queueAnswer({});  // viewer dialog cancelled
    QTest::mouseClick(child<QPushButton>(&dialog, "browseButton_0"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&dialog, "browseButton_1"), Qt::LeftButton);

    QCOMPARE(dialogs.requests().size(), 2);
    QCOMPARE(dialogs.requests()[0].title, QStringLiteral("Locate tinctora"));
    // The stored path counts here, not the one typed into the box.
    QCOMPARE(dialogs.requests()[0].startPath, QStringLiteral("/opt/stored/tinctora"));
    QCOMPARE(dialogs.requests()[1].title, QStringLiteral("Choose an image viewer program"));
    // No viewer is stored, so its dialog starts at a file named "viewer" in the program's own
    // folder.
    QCOMPARE(dialogs.requests()[1].startPath, withTrailingSlash(applicationFolder()) + QStringLiteral("viewer"));
    QCOMPARE(location->text(), QStringLiteral("/usr/local/bin/tinctora"));
    // Cancelling leaves the box as it was, here empty.
    QCOMPARE(viewer->text(), QString());
    QCOMPARE(fresh.settings().TinctoraLocation, QStringLiteral("/opt/stored/tinctora"));  // not before OK
}

void tst_dialogs::preferencesOutputFolderAndExistingOutputs()
{
    FreshSettings fresh;
    // Cleaned first, so that the comparisons below do not depend on how the temporary folder's
    // path is written.
    const QString stored = QDir::cleanPath(fresh.folder());
    fresh.settings().OutputFolder = stored;
    // A value like this can come from an edited INI file. The box shows the default for it rather
    // than standing empty.
    fresh.settings().IfOutputExists = 7;  // none of the box's choices
    PreferencesDialog dialog(fresh.settings());
    dialog.show();
    auto* folder = child<QLineEdit>(&dialog, "outputFolderEdit");
    auto* ifExists = child<QComboBox>(&dialog, "ifExistsBox");
    QCOMPARE(folder->text(), stored);
    QCOMPARE(ifExists->currentIndex(), int(OutputOverwrite));

    // Browse starts from the stored folder and fills the box; cancelling keeps it.
    FileDialogRecorder dialogs;
    dialogs.queueAnswer({QStringLiteral("/media/chosen")});
    dialogs.queueAnswer({});
    // Again something typed but not stored, which must not become the starting folder.
    folder->setText(QStringLiteral("/typed"));
    QTest::mouseClick(child<QPushButton>(&dialog, "browseButton_2"), Qt::LeftButton);
    // The chosen folder replaces the typed text at once, without a check that it exists; that
    // check belongs to OK.
    QCOMPARE(folder->text(), QStringLiteral("/media/chosen"));
    QTest::mouseClick(child<QPushButton>(&dialog, "browseButton_2"), Qt::LeftButton);
    QCOMPARE(folder->text(), QStringLiteral("/media/chosen"));
    QCOMPARE(dialogs.requests().size(), 2);
    QCOMPARE(dialogs.requests()[0].startPath, stored);
    QCOMPARE(dialogs.requests()[0].filter, QStringLiteral("folder"));

    // A folder that is not there: OK says so and keeps the dialog; nothing is stored.
    {
        // The folder filled in by the browse button does not exist, so OK has to name it and
        // refuse.
        MessageBoxRecorder boxes;
        QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(boxes.messages().size(), 1);
        QVERIFY(boxes.messages().first().text.contains(QStringLiteral("/media/chosen")));
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(fresh.settings().OutputFolder, stored);
    // Even the unknown value is unchanged. A refused OK stores nothing at all, so the folder has
    // to be checked before any other setting is written.
    QCOMPARE(fresh.settings().IfOutputExists, 7);

    // Emptied: beside each picture again; the unknown choice is stored as the default.
    folder->setText(QStringLiteral("  "));
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(fresh.settings().OutputFolder, QString());
    // The 7 is replaced only now, by an accepted OK, with the choice the box was showing.
    QCOMPARE(fresh.settings().IfOutputExists, int(OutputOverwrite));
}

namespace {

// Sliders at rest, for saving and loading the settings without a window.
class RestingSliders : public SliderStateStore {
public:
    // The main window's sliders rest at the same values: 0 for index 6 and 1000 for the others.
    int sliderValue(int index) const override { return index == 6 ? 0 : 1000; }
    // The limits are wide enough for both resting values to lie well inside them.
    int sliderMinimum(int) const override { return -32768; }
    int sliderMaximum(int) const override { return 32767; }
    // Loading hands its slider values to these setters. They are dropped, as the depth is read
    // from the settings object and not from here.
    void setSliderValue(int, int) override {}
    int lockState(int) const override { return 0; }
    void setLockState(int, int) override {}
};

}  // namespace

void tst_dialogs::preferencesDepthRoundTrip_data()
{
    // The columns follow one value along its way: stored before the dialog, shown by it, chosen in
    // it and kept at the end.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");  // the box's entry
    QTest::addColumn<int>("chosen");  // the entry picked before OK
    QTest::addColumn<int>("kept");    // OutputDepth after OK, saving and loading
    // Index 0 means the input's depth and is stored as 0.
    QTest::newRow("as the input, kept") << 0 << 0 << 0 << 0;
    // The stored 8 appears as entry 1; picking entry 2 stores 16. The index and the depth are
    // different numbers, so the dialog has to translate both ways.
    QTest::newRow("8 shown, 16 chosen") << 8 << 1 << 2 << 16;
    QTest::newRow("16 shown, 8 chosen") << 16 << 2 << 1 << 8;
    QTest::newRow("16 back to the input") << 16 << 2 << 0 << 0;
    // 12 is none of the depths on offer, so the box shows entry 0. OK without a change then stores
    // 0, and the 12 is gone.
    QTest::newRow("unknown shows and stores the default") << 12 << 0 << 0 << 0;
}

// The depth from the settings into the box, from the box into the
// settings, and through the INI file back.
void tst_dialogs::preferencesDepthRoundTrip()
{
    QFETCH(int, stored);
    QFETCH(int, shown);
    QFETCH(int, chosen);
    QFETCH(int, kept);
    FreshSettings fresh;
    // Has to come before the dialog is built, since that is when the box is filled.
    fresh.settings().OutputDepth = stored;
    PreferencesDialog dialog(fresh.settings());
    dialog.show();
    auto* depth = child<QComboBox>(&dialog, "depthBox");
    // A new entry would move the indexes used in the rows above, so the count is fixed here.
    QCOMPARE(depth->count(), 3);
    QCOMPARE(depth->currentIndex(), shown);
    depth->setCurrentIndex(chosen);
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(fresh.settings().OutputDepth, kept);

    // Saving and loading also cover the sliders, so both need something that stands in for the
    // window's.
    RestingSliders sliders;
    MessageBoxRecorder boxes;
    QVERIFY(fresh.settings().saveToDisk(sliders));
    // A second object, so that nothing can be carried over in memory. It has to be given the file
    // before it reads.
    Settings loaded;
    loaded.setIniFile(fresh.iniPath());
    // Starts on purpose from a wrong value: 8 where 16 is expected, otherwise 16. If loading left
    // the depth alone, the last comparison would fail.
    loaded.OutputDepth = kept == 16 ? 8 : 16;  // not what the file holds
    loaded.readFromDisk(sliders);
    // Neither the saving nor the loading may have had anything to complain about.
    QVERIFY(boxes.messages().isEmpty());
    QCOMPARE(loaded.OutputDepth, kept);
}

void tst_dialogs::preferencesIsModelessAndSingle()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    QAction* command = child<QAction>(&window, "preferencesAction");
    QCOMPARE(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    command->trigger();
    // Looked up below the window, so the dialog has to be the window's child and carry this object
    // name.
    auto* dialog = child<PreferencesDialog>(&window, "PreferencesDialog");
    QVERIFY(dialog->isVisible());
    // Modeless, so the main window can still be used while the preferences are open.
    QVERIFY(!dialog->isModal());
    // With the dialog already open, the command must not make another one.
    command->trigger();
    QCOMPARE(window.findChildren<PreferencesDialog*>().size(), 1);

    // Closed and opened again: filled afresh from the settings.
    child<QPushButton>(dialog, "cancelButton")->click();
    // Changed while the dialog is closed. Had the old one merely been hidden and shown again, it
    // would still hold the earlier suffix.
    fresh.settings().OutputNameString = QStringLiteral("_later");
    command->trigger();
    // A closed dialog may be deleted only when control returns to the event loop, so for a moment
    // there can be two. Polling lets the old one go.
    QTRY_COMPARE(window.findChildren<PreferencesDialog*>().size(), 1);
    // The dialog is looked up again, because the pointer from before may belong to the deleted
    // one.
    QCOMPARE(child<QLineEdit>(window.findChildren<PreferencesDialog*>().first(), "suffixEdit")->text(),
             QStringLiteral("_later"));
}

// ------------------------------------------------------------------ colour spaces

void tst_dialogs::colorSpacesShowDefaults()
{
    FreshSettings fresh;
    ColourSpaceDialog dialog(fresh.settings());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Color Spaces"));
    // Row 0 is the input space and row 1 the output space. In both, a ticked box turns the path
    // and its browse button off.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(child<QCheckBox>(&dialog, QStringLiteral("useBuiltInBox_%1").arg(i))->isChecked());
        auto* text = child<QLineEdit>(&dialog, QStringLiteral("pathEdit_%1").arg(i));
        QVERIFY(text->text().isEmpty());
        QVERIFY(!text->isEnabled());
        QVERIFY(!child<QPushButton>(&dialog, QStringLiteral("browseButton_%1").arg(i))->isEnabled());
    }
}

void tst_dialogs::colorSpacesRowsAndOk()
{
    FreshSettings fresh;
    // The path is set but its use flag is left at 0, so the path and the choice to use it are kept
    // apart.
    fresh.settings().outputColorSpace = QStringLiteral("/cs/kept.txt");  // chosen once, built-in in use
    ColourSpaceDialog dialog(fresh.settings());
    dialog.show();
    auto* inBox = child<QCheckBox>(&dialog, "useBuiltInBox_0");
    auto* outBox = child<QCheckBox>(&dialog, "useBuiltInBox_1");
    // The path is shown although it is not in use, so ticking the box does not lose it.
    QCOMPARE(child<QLineEdit>(&dialog, "pathEdit_1")->text(), QStringLiteral("/cs/kept.txt"));
    QVERIFY(!child<QLineEdit>(&dialog, "pathEdit_1")->isEnabled());

    // Clearing the input box frees the input row only.
    QTest::mouseClick(inBox, Qt::LeftButton, {}, QPoint(4, inBox->height() / 2));
    QVERIFY(!inBox->isChecked());
    QVERIFY(child<QLineEdit>(&dialog, "pathEdit_0")->isEnabled());
    QVERIFY(child<QPushButton>(&dialog, "browseButton_0")->isEnabled());
    QVERIFY(!child<QLineEdit>(&dialog, "pathEdit_1")->isEnabled());
    QVERIFY(outBox->isChecked());

    // Input: custom with no path; output: path typed but built-in kept.
    child<QPushButton>(&dialog, "okButton")->click();
    QVERIFY(!dialog.isVisible());
    // The flag is the opposite of the box: cleared box, 1; ticked box, 0.
    QCOMPARE(fresh.settings().useInputColorSpace, 1);
    QCOMPARE(fresh.settings().inputColorSpace, QString());
    QCOMPARE(fresh.settings().useOutputColorSpace, 0);
    // Written back unchanged even though the built-in space is in use.
    QCOMPARE(fresh.settings().outputColorSpace, QStringLiteral("/cs/kept.txt"));

    // A custom row with an empty path passes no file to the converter.
    MainWindow window(fresh.settings());
    // Checks the combined effect: the flag is 1 but the path is empty, and a bare -i would leave
    // the converter with an option that names no file.
    QVERIFY(!window.getArguments().contains(QStringLiteral(" -i")));
}

void tst_dialogs::colorSpacesCancelAndEscape()
{
    FreshSettings fresh;
    ColourSpaceDialog dialog(fresh.settings());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Clears the box, which is ticked by default, and so frees the output row for the text below.
    child<QCheckBox>(&dialog, "useBuiltInBox_1")->click();
    child<QLineEdit>(&dialog, "pathEdit_1")->setText(QStringLiteral("/typed/by hand.txt"));

    // Escape, like Cancel, closes without storing; Enter, like OK, stores.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(fresh.settings().useOutputColorSpace, 0);
    QCOMPARE(fresh.settings().outputColorSpace, QString());

    // A new dialog on the same settings. As nothing was stored, its box is ticked again and needs
    // the same click.
    ColourSpaceDialog again(fresh.settings());
    again.show();
    QVERIFY(QTest::qWaitForWindowActive(&again));
    child<QCheckBox>(&again, "useBuiltInBox_1")->click();
    auto* path = child<QLineEdit>(&again, "pathEdit_1");
    path->setText(QStringLiteral("/typed/by hand.txt"));
    path->setFocus();
    // Return is pressed in the path's own line edit, where it has to accept the dialog as the OK
    // button does.
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY(!again.isVisible());
    QCOMPARE(fresh.settings().useOutputColorSpace, 1);
    QCOMPARE(fresh.settings().outputColorSpace, QStringLiteral("/typed/by hand.txt"));
}

void tst_dialogs::colorSpacesSelectFile()
{
    FreshSettings fresh;
    // With the flags at 0 the browse buttons would be off, and click() does nothing on a button
    // that is off.
    fresh.settings().useInputColorSpace = 1;
    fresh.settings().useOutputColorSpace = 1;
    ColourSpaceDialog dialog(fresh.settings());
    // The three answers belong to the three clicks below: the input row, the output row, and the
    // output row once more.
    FileDialogRecorder dialogs;
    dialogs.queueAnswer({QStringLiteral("/cs/camera.txt")});
    dialogs.queueAnswer({QStringLiteral("/cs/monitor.cfg")});
    dialogs.queueAnswer({});  // cancelled: the text stays
    child<QPushButton>(&dialog, "browseButton_0")->click();
    child<QPushButton>(&dialog, "browseButton_1")->click();
    child<QPushButton>(&dialog, "browseButton_1")->click();

    QCOMPARE(dialogs.requests()[0].title, QStringLiteral("Select color space configuration file"));
    QVERIFY(dialogs.requests()[0].filter.contains(QStringLiteral("*.txt")));
    QVERIFY(dialogs.requests()[0].filter.contains(QStringLiteral("*.cfg")));
    // The output row has no path yet, so its dialog starts from the file just chosen for the
    // input.
    QCOMPARE(dialogs.requests()[1].startPath, QStringLiteral("/cs/camera.txt"));
    QCOMPARE(child<QLineEdit>(&dialog, "pathEdit_0")->text(), QStringLiteral("/cs/camera.txt"));
    // The third dialog was cancelled, so the second answer still stands.
    QCOMPARE(child<QLineEdit>(&dialog, "pathEdit_1")->text(), QStringLiteral("/cs/monitor.cfg"));

    // Accepting directly has to store the rows just as a click on OK does.
    dialog.accept();
    MainWindow window(fresh.settings());
    // Each path follows its option letter without a space, as one argument, so a path with spaces
    // would not be split. The input comes before the output.
    QCOMPARE(window.getArgumentList().mid(0, 2), (QStringList{"-i/cs/camera.txt", "-o/cs/monitor.cfg"}));
}

namespace {

// The file is closed, and its contents written out, when the QFile goes out of scope, so a caller
// can use the path right away.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// The dialog offers ICC profiles beside parameter files, says what the named
// file is (a profile with its description, a parameter file, or why it cannot
// be used), and stores the choice of each photo's own profile.
void tst_dialogs::colorSpacesTellProfilesAndTakeEachPhotosOwn()
{
    FreshSettings fresh;
    IccProfileRecipe recipe;
    recipe.description = "Wide test RGB";
    const std::vector<std::uint8_t> profile = makeIccProfile(recipe);
    // The profile is made of unsigned bytes and QByteArray wants char, hence the cast. The
    // constructor copies them, so the array does not depend on the vector.
    const QByteArray bytes(reinterpret_cast<const char*>(profile.data()), static_cast<qsizetype>(profile.size()));
    const QString folder = fresh.folder() + QStringLiteral("/");
    writeBytes(folder + QStringLiteral("wide.icm"), bytes);
    // An ICC header is 128 bytes long, so 200 bytes keep it whole with the length it states. The
    // file is recognised as a profile and also found to be shorter than it says.
    writeBytes(folder + QStringLiteral("cut.icc"), bytes.left(200));
    writeBytes(folder + QStringLiteral("space.txt"), QByteArray("rXYZ sig\n0: 0.6, 0.3, 0.02\n"));

    // The input row has to be in use, because a row set to the built-in space shows no summary.
    fresh.settings().useInputColorSpace = 1;
    ColourSpaceDialog dialog(fresh.settings());
    auto* path = child<QLineEdit>(&dialog, "pathEdit_0");
    auto* summary = child<QLabel>(&dialog, "fileSummary_0");
    // Pairs a file name with the start of the text expected for it: a good profile, a parameter
    // file, a damaged profile and a file that was not made.
    const struct {
        const char* file;
        QString said;
    } cases[] = {
        {"wide.icm", QStringLiteral("ICC profile \u201cWide test RGB\u201d")},
        {"space.txt", QStringLiteral("A text parameter file")},
        {"cut.icc", QStringLiteral("An ICC profile that cannot be used: it is truncated")},
        {"missing.icc", QStringLiteral("The file cannot be read")},
    };
    for (const auto& c : cases) {
        // Setting the text is all it takes: the summary has to follow the path as it changes, not
        // just after the browse button.
        path->setText(folder + QLatin1String(c.file));
        // Only the beginning is compared, so the summary may go on with further details.
        QVERIFY2(summary->text().startsWith(c.said), qPrintable(summary->text()));
    }
    // The built-in space names no file.
    child<QCheckBox>(&dialog, "useBuiltInBox_0")->click();
    // The path in the row is still that of the last case, yet with the box ticked the summary is
    // empty.
    QCOMPARE(summary->text(), QString());

    FileDialogRecorder dialogs;
    dialogs.queueAnswer({});
    // A second click clears the box again. Without it the browse button would be off and no
    // request would be recorded.
    child<QCheckBox>(&dialog, "useBuiltInBox_0")->click();
    child<QPushButton>(&dialog, "browseButton_0")->click();
    // The one filter has to offer both kinds of file, profiles and parameter files.
    for (const char* pattern : {"*.icc", "*.icm", "*.txt", "*.cfg"})
        QVERIFY(dialogs.requests()[0].filter.contains(QLatin1String(pattern)));

    // Off by default. This choice is stored in a setting of its own, beside the path and the use
    // flag of the input row.
    auto* own = child<QCheckBox>(&dialog, "ownProfileBox");
    QVERIFY(!own->isChecked());
    own->click();
    child<QPushButton>(&dialog, "okButton")->click();
    QCOMPARE(fresh.settings().useEmbeddedProfile, 1);
    // Built from the settings just stored, so the tick shows that the choice is read back as well
    // as written.
    ColourSpaceDialog again(fresh.settings());
    QVERIFY(child<QCheckBox>(&again, "ownProfileBox")->isChecked());
}

// Makes the test a program of its own, with a QApplication that the widgets need before any of
// them is built.
QTEST_MAIN(tst_dialogs)
#include "tst_dialogs.moc"
