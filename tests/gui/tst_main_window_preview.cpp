// SPDX-License-Identifier: Apache-2.0
// The preview in the main window: what it asks the engine for and when, the
// picture it shows for the list, and hiding it. Whatever the engine does to
// the colours is its own business; here only the wiring counts.
#include "main_window.h"
#include "preview_histogram.h"
#include "preview_test_support.h"
#include "preview_panel.h"
#include "preview_view.h"
#include "thumbnail_loader.h"
#include "window_test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

namespace {

QString makePicture(const QString& folder, const QString& name, QSize size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "JPEG", 95))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

class TestMainWindowPreview : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        fresh = std::make_unique<FreshSettings>();
        a = makePicture(fresh->folder(), QStringLiteral("a.jpg"), QSize(96, 64), Qt::darkGreen);
        b = makePicture(fresh->folder(), QStringLiteral("b.jpg"), QSize(48, 72), Qt::darkYellow);
    }
    void cleanup() { fresh.reset(); }

    void followsTheList();
    void changesSendOneNewRequest();
    void zoomAsksForFullResolution();
    void actualSizeConvertsThePartInView();
    void hiddenIsRememberedAndCompact();
    void viewMenuCommands();
    void widthComesBack();
    void splitterKeepsTheStepsWidth();
    void captionIsWholeAt1280();
    void thumbnailsWaitForTheFirstView();
    void histogramIsRemembered();
    void thumbnailsAndOrientation();

private:
    std::unique_ptr<FreshSettings> fresh;
    QString a, b;
};

void TestMainWindowPreview::followsTheList()
{
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PreviewView* view = window.previewView();
    QTRY_COMPARE(view->shownText(), PreviewView::emptyHint());

    // The first entry while none is selected, then the selected one.
    dropFiles(window, {a, b});
    QTRY_COMPARE(view->result().imagePath, a);
    QVERIFY(view->showsPicture());
    QCOMPARE(view->result().fullSize, QSize(96, 64));
    auto* list = child<QListWidget>(&window, "imageList");
    list->item(1)->setSelected(true);
    QTRY_COMPARE(view->result().imagePath, b);
    QCOMPARE(view->result().fullSize, QSize(48, 72));

    // Removed from the list: the preview goes to what is left, then empties.
    window.removeSelectedImages();
    QTRY_COMPARE(view->result().imagePath, a);
    list->item(0)->setSelected(true);
    window.removeSelectedImages();
    QCOMPARE(view->shownText(), PreviewView::emptyHint());  // at once, not when the engine answers
    QTest::qWait(50);
    QCOMPARE(view->shownText(), PreviewView::emptyHint());

    // Rewritten on disk: shown anew without a word from the user; deleted: cleared.
    dropFiles(window, {b});
    QTRY_COMPARE(view->result().imagePath, b);
    QVERIFY(QFile::remove(b));
    makePicture(fresh->folder(), QStringLiteral("b.jpg"), QSize(40, 30), Qt::darkBlue);
    QTRY_COMPARE(view->result().fullSize, QSize(40, 30));
    QVERIFY(QFile::remove(b));
    QTRY_COMPARE(view->shownText(), PreviewView::emptyHint());

    // A file that cannot be read shows the engine's message, not a box. It
    // begins as a JPEG does, or the list would not take it.
    const QString text = QDir(fresh->folder()).filePath(QStringLiteral("notes.jpg"));
    QFile notes(text);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + "not a picture");
    notes.close();
    dropFiles(window, {text});
    list->item(1)->setSelected(true);
    QTRY_VERIFY(!view->result().message.isEmpty());
    QVERIFY(view->shownText().contains(QStringLiteral("notes.jpg")));
}

void TestMainWindowPreview::changesSendOneNewRequest()
{
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    dropFiles(window, {a});
    QTRY_COMPARE(window.previewView()->result().imagePath, a);
    QSignalSpy requests(&window, &MainWindow::previewRequested);

    // One slider moved with its lock ticked moves three: one request, with
    // the batch's arguments and no file name.
    window.setSliderValue(0, 1500);
    QTRY_COMPARE(requests.size(), 1);
    QTest::qWait(20);
    QCOMPARE(requests.size(), 1);
    const auto request = requests.takeFirst().at(0).value<PreviewRequest>();
    QCOMPARE(request.converterArguments, window.getArgumentList());
    QVERIFY(request.converterArguments.contains(QStringLiteral("-sb1.5")));
    QVERIFY(!request.converterArguments.contains(a));
    QCOMPARE(request.imagePath, a);
    QVERIFY(!request.fullResolution);
    QCOMPARE(request.viewSize, window.previewView()->viewSizeInDevicePixels());
    QVERIFY(request.viewSize.width() > 100 && request.viewSize.height() > 100);
    QTRY_COMPARE(window.previewView()->result().generation, request.generation);

    // A lock alone changes nothing the picture depends on: no request.
    window.setLockState(1, 0);
    QTest::qWait(20);
    QCOMPARE(requests.size(), 0);

    // The push control, Reset All, a preference that changes the arguments.
    window.setSliderValue(6, 2000);
    QTRY_COMPARE(requests.size(), 1);
    QVERIFY(requests.last().at(0).value<PreviewRequest>().converterArguments.contains(QStringLiteral("-pp2")));
    child<QPushButton>(&window, "resetButton")->click();
    QTRY_COMPARE(requests.size(), 2);
    // A custom output space chosen in the colour-space dialog.
    QTimer::singleShot(0, &window, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        child<QCheckBox>(dialog, "useBuiltInBox_1")->setChecked(false);
        child<QLineEdit>(dialog, "pathEdit_1")->setText(QStringLiteral("/spaces/out.txt"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    window.showColourSpaceDialog();
    QTRY_COMPARE(requests.size(), 3);
    const auto last = requests.last().at(0).value<PreviewRequest>();
    QVERIFY(last.converterArguments.contains(QStringLiteral("-o/spaces/out.txt")));
    QVERIFY(last.generation > request.generation);
}

void TestMainWindowPreview::zoomAsksForFullResolution()
{
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    dropFiles(window, {a});
    QTRY_COMPARE(window.previewView()->result().imagePath, a);
    QSignalSpy requests(&window, &MainWindow::previewRequested);
    window.previewView()->setZoom(PreviewView::Zoom::Actual);
    QTRY_COMPARE(requests.size(), 1);
    QVERIFY(requests.first().at(0).value<PreviewRequest>().fullResolution);

    // At 100% a new size of the window needs no new picture.
    window.resize(window.width() + 40, window.height() + 30);
    QTest::qWait(50);
    QCOMPARE(requests.size(), 1);
}

void TestMainWindowPreview::actualSizeConvertsThePartInView()
{
    const QSize size(2400, 1600);
    const QString big = makePicture(fresh->folder(), QStringLiteral("big.jpg"), size, Qt::darkCyan);
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    dropFiles(window, {big});
    PreviewView* view = window.previewView();
    QTRY_COMPARE(view->result().imagePath, big);
    QSignalSpy requests(&window, &MainWindow::previewRequested);
    view->setZoom(PreviewView::Zoom::Actual);
    QTRY_COMPARE(requests.size(), 1);

    // The part in view and some room around it, not the whole picture.
    const auto asked = requests.last().at(0).value<PreviewRequest>();
    QVERIFY(asked.fullResolution);
    QVERIFY(asked.region.contains(view->visibleImagePixels()));
    QVERIFY(!asked.region.contains(QRect(QPoint(0, 0), size)));
    QTRY_VERIFY(!view->result().scaled);
    QCOMPARE(view->result().convertedOrigin, asked.region.intersected(QRect(QPoint(0, 0), size)).topLeft());
    QCOMPARE(view->result().original.size(), size);
    QVERIFY(view->result().converted.width() < size.width());

    // A small move stays in the converted part; a far one asks for its part.
    view->canvas()->setFocus();
    QTest::keyClick(view->canvas(), Qt::Key_Right);
    QTest::qWait(50);
    QCOMPARE(requests.size(), 1);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(view->canvas(), Qt::Key_Right);
        QTest::keyClick(view->canvas(), Qt::Key_Down);
    }
    QTRY_COMPARE(requests.size(), 2);
    QVERIFY(requests.last().at(0).value<PreviewRequest>().region.contains(view->visibleImagePixels()));
}

void TestMainWindowPreview::hiddenIsRememberedAndCompact()
{
    int widthWithPreview = 0;
    {
        MainWindow window(fresh->settings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isPreviewShown());
        widthWithPreview = window.width();
        const QRect preview = child<QGroupBox>(&window, "previewFrame")->geometry();
        // The three steps keep their places left of the preview, which has the most room.
        for (const char* name : {"fileFrame", "sliderFrame", "processFrame"}) {
            const QRect frame = child<QGroupBox>(&window, name)->geometry();
            QVERIFY2(frame.right() < preview.left(), name);
        }
        // A larger window gives its room to the preview.
        window.resize(window.width() + 400, window.height());
        QTRY_VERIFY(child<QGroupBox>(&window, "previewFrame")->width() >= preview.width() + 380);
        widthWithPreview = window.width();

        child<QAction>(&window, "showPreviewAction")->trigger();
        QVERIFY(!window.isPreviewShown());
        QVERIFY(!child<QGroupBox>(&window, "previewFrame")->isVisible());
        QTRY_VERIFY(window.width() < widthWithPreview);
        QVERIFY(window.saveAndQuit());
    }
    MainWindow again(fresh->settings());
    QVERIFY(!again.isPreviewShown());
    QVERIFY(!child<QAction>(&again, "showPreviewAction")->isChecked());
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // Hidden, nothing is asked for and the frames fill the window.
    QSignalSpy requests(&again, &MainWindow::previewRequested);
    dropFiles(again, {a});
    again.setSliderValue(0, 1200);
    QTest::qWait(20);
    QCOMPARE(requests.size(), 0);
    const QRect slidersFrame = child<QGroupBox>(&again, "sliderFrame")->geometry();
    QVERIFY(again.centralWidget()->width() - slidersFrame.right() < 20);

    // Shown again: the window grows and the picture comes.
    child<QAction>(&again, "showPreviewAction")->trigger();
    QTRY_VERIFY(again.width() > slidersFrame.right() + 200);
    QTRY_COMPARE(again.previewView()->result().imagePath, a);
    QCOMPARE(fresh->settings().ShowPreview, 1);
}

// The View menu holds Fit, 100%, Before and Split with their keys, checked
// as the preview is, and the histogram's toggle.
void TestMainWindowPreview::viewMenuCommands()
{
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QMenu* viewMenu = nullptr;
    for (QAction* entry : window.menuBar()->actions())
        if (entry->text() == QStringLiteral("&View"))
            viewMenu = entry->menu();
    QVERIFY(viewMenu);
    QStringList entries;
    for (QAction* entry : viewMenu->actions())
        if (!entry->isSeparator())
            entries << entry->text() + QLatin1Char(' ') + entry->shortcut().toString() + (entry->isChecked() ? "*" : "");
    QCOMPARE(entries, (QStringList{"Show &Preview Ctrl+Shift+P*", "&Fit Ctrl+0*", "&100% Ctrl+1", "&Before Ctrl+B",
                                   "&Split Ctrl+D", "Show &Histogram Ctrl+H*"}));
    PreviewView* view = window.previewView();
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    QTRY_COMPARE(view->zoom(), PreviewView::Zoom::Actual);
    QVERIFY(view->actualAction()->isChecked() && !view->fitAction()->isChecked());
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(view->compare(), PreviewView::Compare::Split);
    QVERIFY(view->splitAction()->isChecked());
    view->findChild<QToolButton*>("previewBeforeButton")->click();
    QVERIFY(view->beforeAction()->isChecked() && !view->splitAction()->isChecked());
    // Hidden with the preview: the keys do nothing then.
    child<QAction>(&window, "showPreviewAction")->trigger();
    QVERIFY(!view->fitAction()->isEnabled());
    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    QTest::qWait(20);
    QCOMPARE(view->zoom(), PreviewView::Zoom::Actual);
}

// Turning the preview off and on gives the window back its width.
void TestMainWindowPreview::widthComesBack()
{
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(window.width() + 300, window.height());
    QTRY_VERIFY(window.width() > 300);
    const int width = window.width();
    QAction* toggle = child<QAction>(&window, "showPreviewAction");
    toggle->trigger();
    QTRY_VERIFY(window.width() < width);
    toggle->trigger();
    QTRY_COMPARE(window.width(), width);
}

// The preview sits in a splitter: moved, the steps keep the width the user
// gave them when the preview is hidden and shown again, and the window gives
// back just the preview's room.
void TestMainWindowPreview::splitterKeepsTheStepsWidth()
{
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(1200, 700);
    QTRY_COMPARE(window.width(), 1200);
    auto* splitter = child<QSplitter>(&window, "previewSplitter");
    QWidget* steps = child<QWidget>(&window, "stepsPanel");
    const int wider = steps->width() + 60;
    splitter->setSizes({wider, splitter->width() - wider - splitter->handleWidth()});
    QTRY_COMPARE(steps->width(), wider);
    const int previewRoom = child<QGroupBox>(&window, "previewFrame")->width() + splitter->handleWidth();

    // Hidden: the window is narrower by the preview's room, the steps as wide.
    QAction* toggle = child<QAction>(&window, "showPreviewAction");
    toggle->trigger();
    QTRY_COMPARE(window.width(), 1200 - previewRoom);
    QCOMPARE(steps->width(), wider);
    // Shown again: the width and the steps' share come back.
    toggle->trigger();
    QTRY_COMPARE(window.width(), 1200);
    QTRY_COMPARE(steps->width(), wider);
    QVERIFY(child<QGroupBox>(&window, "previewFrame")->isVisible());
}

// The picture's caption (its name and pixel size) is whole in a window of
// 1280 pixels, where it once shared the button line and lost its end.
void TestMainWindowPreview::captionIsWholeAt1280()
{
    const QString longName = makePicture(fresh->folder(), QStringLiteral("DSC_2024-07-14_sunset over the harbour.jpg"),
                                         QSize(64, 48), Qt::darkBlue);
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(1280, 720);
    QTRY_COMPARE(window.width(), 1280);
    dropFiles(window, {longName});
    QTRY_COMPARE(window.previewView()->result().imagePath, longName);
    auto* caption = child<QLabel>(&window, "previewCaptionLabel");
    const QString whole = window.previewView()->pictureCaption();
    QVERIFY(whole.contains(QStringLiteral("64 \u00d7 48")));
    QTRY_COMPARE(caption->text(), whole);
    QVERIFY2(caption->fontMetrics().horizontalAdvance(whole) <= caption->contentsRect().width(),
             qPrintable(QString::number(caption->width())));
    QCOMPARE(caption->toolTip(), longName);

    // Squeezed far below that, the name loses its middle, never its size.
    auto* splitter = child<QSplitter>(&window, "previewSplitter");
    const int narrow = child<QGroupBox>(&window, "previewFrame")->minimumWidth();
    splitter->setSizes({splitter->width() - narrow - splitter->handleWidth(), narrow});
    QTRY_VERIFY(caption->text() != whole);
    QVERIFY(caption->text().endsWith(QStringLiteral("64 \u00d7 48")));
    QVERIFY(caption->text().contains(QChar(0x2026)));
}

void TestMainWindowPreview::histogramIsRemembered()
{
    {
        MainWindow window(fresh->settings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.previewView()->isHistogramShown());
        dropFiles(window, {a});
        QTRY_VERIFY(window.previewView()->histogramWidget()->histogram().pixels > 0);
        window.previewView()->histogramAction()->trigger();
        QCOMPARE(fresh->settings().ShowHistogram, 0);
        QVERIFY(window.saveAndQuit());
    }
    MainWindow again(fresh->settings());
    QVERIFY(!again.previewView()->isHistogramShown());
    QVERIFY(!again.previewView()->histogramAction()->isChecked());
}

// Each entry gets a small picture of its own, turned as the photo is; the
// preview shows the photo turned too.
void TestMainWindowPreview::thumbnailsAndOrientation()
{
    const QString turned = QDir(fresh->folder()).filePath(QStringLiteral("turned.jpg"));
    QVERIFY(preview_test::writeOrientedJpeg(turned, 96, 48, 6));
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    dropFiles(window, {a, turned});
    auto* list = child<QListWidget>(&window, "imageList");
    QCOMPARE(list->count(), 2);
    QTRY_VERIFY(!list->item(0)->icon().isNull() && !list->item(1)->icon().isNull());
    const QPixmap wide = list->item(0)->icon().pixmap(QSize(32, 32));
    const QPixmap tall = list->item(1)->icon().pixmap(QSize(32, 32));
    QVERIFY2(wide.width() > wide.height(), qPrintable(QStringLiteral("%1x%2").arg(wide.width()).arg(wide.height())));
    QVERIFY2(tall.height() > tall.width(), qPrintable(QStringLiteral("%1x%2").arg(tall.width()).arg(tall.height())));
    list->item(1)->setSelected(true);
    list->setCurrentRow(1);
    QTRY_COMPARE(window.previewView()->result().imagePath, turned);
    QTRY_COMPARE(window.previewView()->result().fullSize, QSize(48, 96));
    QVERIFY(!window.previewView()->isBusy());
    QCOMPARE(window.previewView()->pictureCaption(), QStringLiteral("turned.jpg  48 \u00d7 96"));
}

// The preview's first view of a picture comes before any thumbnail is
// begun, and a fit view's reduced decode gives that picture its thumbnail:
// the photo is not decoded again for it.
void TestMainWindowPreview::thumbnailsWaitForTheFirstView()
{
    const QString large = makePicture(fresh->folder(), QStringLiteral("large.jpg"), QSize(2400, 1600), Qt::darkBlue);
    MainWindow window(fresh->settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* panel = window.findChild<PreviewPanel*>();
    auto* loader = window.findChild<ThumbnailLoader*>();
    QVERIFY(panel && loader);
    QStringList events;
    connect(panel, &PreviewPanel::answered, this, [&](const PreviewResult& result) {
        if (!result.imagePath.isEmpty())  // not the empty view of the empty list
            events.append(QStringLiteral("view ") + QFileInfo(result.imagePath).fileName());
    });
    connect(loader, &ThumbnailLoader::ready, this, [&](const QString& path, const QImage&) {
        events.append(QStringLiteral("thumbnail ") + QFileInfo(path).fileName());
    });
    dropFiles(window, {large, a});
    QVERIFY(loader->isHeld());
    auto* list = child<QListWidget>(&window, "imageList");
    QTRY_VERIFY(!list->item(0)->icon().isNull() && !list->item(1)->icon().isNull());
    QTest::qWait(200);
    // (The view may be asked again as the window settles: more views may follow.)
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first(), QStringLiteral("view large.jpg"));
    QCOMPARE(events.count(QStringLiteral("thumbnail a.jpg")), 1);
    QVERIFY2(!events.contains(QStringLiteral("thumbnail large.jpg")), qPrintable(events.join(u',')));
    QVERIFY(window.previewView()->result().scaled);
    const QImage small = list->item(0)->icon().pixmap(loader->box()).toImage();
    QVERIFY(small.width() > small.height());
    const QColor middle = small.pixelColor(small.width() / 2, small.height() / 2);
    QVERIFY2(middle.blue() > 100 && middle.red() < 30, qPrintable(middle.name()));
    QVERIFY(!loader->isHeld());
}

QTEST_MAIN(TestMainWindowPreview)
#include "tst_main_window_preview.moc"
