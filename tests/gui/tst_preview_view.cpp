// SPDX-License-Identifier: Apache-2.0
// The preview widget: fit and 100% views, panning, before/after, the split
// divider, the message and the empty state. The pictures are plain colours
// (original red, converted blue) so that what is drawn where can be seen.
#include "preview_view.h"

#include "preview_histogram.h"

#include <QAction>
#include <QApplication>
#include <QWheelEvent>

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

const QColor kOriginal(200, 0, 0);
const QColor kConverted(0, 0, 200);

PreviewResult pictureOf(QSize full, QSize shown = QSize(), const QString& path = QStringLiteral("/p/a.jpg"))
{
    if (!shown.isValid())
        shown = full;
    PreviewResult r;
    r.imagePath = path;
    r.fullSize = full;
    r.scaled = shown != full;
    r.original = QImage(shown, QImage::Format_RGB888);
    r.original.fill(kOriginal);
    r.converted = QImage(shown, QImage::Format_RGB888);
    r.converted.fill(kConverted);
    return r;
}

QColor shownAt(const PreviewView& view, QPointF at)
{
    const QImage shown = view.canvas()->grab().toImage();
    return shown.pixelColor((at * shown.devicePixelRatio()).toPoint());
}

}  // namespace

class TestPreviewView : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        view = std::make_unique<PreviewView>();
        view->resize(420, 340);
        view->show();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));  // the buttons' shortcuts need it
        canvas = view->canvas()->size();
    }
    void cleanup() { view.reset(); }

    void emptyAndMessage();
    void fitKeepsTheAspect_data();
    void fitKeepsTheAspect();
    void actualSizePans();
    void beforeAfterToggle();
    void splitDivider();
    void zoomAboutThePointer_data();
    void zoomAboutThePointer();
    void captionAndBusySign();
    void histogramAndItsToggle();
    void commandsFollowTheView();

private:
    std::unique_ptr<PreviewView> view;
    QSize canvas;
};

void TestPreviewView::emptyAndMessage()
{
    QVERIFY(!view->showsPicture());
    QCOMPARE(view->shownText(), PreviewView::emptyHint());
    QCOMPARE(view->zoomCaption(), QString());

    // A message wins over any picture the result carries.
    PreviewResult r = pictureOf(QSize(100, 100));
    r.message = QStringLiteral("Cannot read /p/a.jpg");
    view->setResult(r);
    QVERIFY(!view->showsPicture());
    QCOMPARE(view->shownText(), r.message);
    QVERIFY(view->pictureRect().isNull());

    view->setResult(pictureOf(QSize(100, 100)));
    QVERIFY(view->showsPicture());
    QCOMPARE(view->shownText(), QString());
    view->clear();
    QCOMPARE(view->shownText(), PreviewView::emptyHint());
}

void TestPreviewView::fitKeepsTheAspect_data()
{
    // Sizes as multiples of the canvas: the picture's own and the one decoded.
    QTest::addColumn<double>("widthFactor");
    QTest::addColumn<double>("heightFactor");
    QTest::addColumn<double>("scale");  // expected picture pixels per canvas pixel
    QTest::newRow("wide, twice the area") << 2.0 << 0.5 << 0.5;
    QTest::newRow("tall, four times") << 0.5 << 4.0 << 0.25;
    QTest::newRow("small: kept at 100%") << 0.5 << 0.5 << 1.0;
}

void TestPreviewView::fitKeepsTheAspect()
{
    QFETCH(double, widthFactor);
    QFETCH(double, heightFactor);
    QFETCH(double, scale);
    // Picture pixels are device pixels: the canvas's size times its pixel ratio.
    const QSize device = view->viewSizeInDevicePixels();
    const double ratio = view->canvas()->devicePixelRatioF();
    const QSize full(qRound(device.width() * widthFactor), qRound(device.height() * heightFactor));
    // The fit view gets a reduced decode; it fills the same place.
    view->setResult(pictureOf(full, full / 3));
    const QRectF r = view->pictureRect();
    QVERIFY2(std::abs(r.width() - full.width() * scale / ratio) <= 1
                 && std::abs(r.height() - full.height() * scale / ratio) <= 1,
             qPrintable(QStringLiteral("%1x%2").arg(r.width()).arg(r.height())));
    QVERIFY(std::abs(r.center().x() - canvas.width() / 2.0) <= 1 && std::abs(r.center().y() - canvas.height() / 2.0) <= 1);
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(canvas)).adjusted(-1, -1, 1, 1).contains(r));
    QCOMPARE(view->zoomCaption(), QStringLiteral("Fit (%1%)").arg(qRound(scale * 100)));
    QCOMPARE(view->findChild<QLabel*>("previewZoomLabel")->text(), view->zoomCaption());
    QCOMPARE(shownAt(*view, r.center()), kConverted);
    QCOMPARE(device, QSize(qRound(canvas.width() * ratio), qRound(canvas.height() * ratio)));
}

void TestPreviewView::actualSizePans()
{
    QSignalSpy zoomed(view.get(), &PreviewView::zoomChanged);
    const double ratio = view->canvas()->devicePixelRatioF();
    const QSize full(qRound(canvas.width() * 2 * ratio), qRound(canvas.height() * 3 * ratio));
    view->setResult(pictureOf(full, full / 4));  // still the fit view's picture
    view->findChild<QToolButton*>("previewActualButton")->click();
    QCOMPARE(view->zoom(), PreviewView::Zoom::Actual);
    QCOMPARE(zoomed.size(), 1);
    QCOMPARE(view->zoomCaption(), QStringLiteral("100%"));
    // Drawn at the picture's own size at once, centred, before the full one comes.
    QCOMPARE(view->pictureRect().size(), QSizeF(full) / ratio);
    const QPointF centred = QPointF(full.width() / ratio - canvas.width(), full.height() / ratio - canvas.height()) / 2;
    QCOMPARE(view->panOffset(), centred);

    // Dragging moves the picture with the pointer; it stops at the edges.
    QWidget* c = view->canvas();
    const QPoint from(20, 20);
    QTest::mousePress(c, Qt::LeftButton, {}, from);
    QTest::mouseMove(c, from + QPoint(10, 15));
    QTest::mouseRelease(c, Qt::LeftButton, {}, from + QPoint(10, 15));
    QCOMPARE(view->panOffset(), centred - QPointF(10, 15));
    QTest::mousePress(c, Qt::LeftButton, {}, from);
    QTest::mouseMove(c, from - QPoint(5000, 5000));
    QTest::mouseRelease(c, Qt::LeftButton, {}, from - QPoint(5000, 5000));
    QCOMPARE(view->panOffset(), centred * 2);

    // The arrows pan from the keyboard.
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Up);
    QVERIFY(view->panOffset().y() < centred.y() * 2);

    // The full picture replaces the reduced one in the same place.
    const QPointF pan = view->panOffset();
    view->setResult(pictureOf(full));
    QCOMPARE(view->panOffset(), pan);

    // Back to the fit view by its shortcut.
    QTest::keyClick(view.get(), Qt::Key_0, Qt::ControlModifier);
    QTRY_COMPARE(view->zoom(), PreviewView::Zoom::Fit);  // a shortcut clicks after a moment
    QCOMPARE(zoomed.size(), 2);
    QVERIFY(QRectF(view->canvas()->rect()).adjusted(-1, -1, 1, 1).contains(view->pictureRect()));
}

void TestPreviewView::beforeAfterToggle()
{
    view->setResult(pictureOf(canvas));
    const QPointF middle = view->pictureRect().center();
    QCOMPARE(shownAt(*view, middle), kConverted);
    auto* before = view->findChild<QToolButton*>("previewBeforeButton");
    before->click();
    QCOMPARE(view->compare(), PreviewView::Compare::Before);
    QVERIFY(before->isChecked());
    QCOMPARE(shownAt(*view, middle), kOriginal);
    QTest::keyClick(view.get(), Qt::Key_B, Qt::ControlModifier);
    QTRY_COMPARE(view->compare(), PreviewView::Compare::After);
    QVERIFY(!before->isChecked());
}

void TestPreviewView::splitDivider()
{
    view->setResult(pictureOf(QSize(canvas.width() * 4, canvas.height() * 2)));
    view->findChild<QToolButton*>("previewSplitButton")->click();
    QCOMPARE(view->compare(), PreviewView::Compare::Split);
    const QRectF r = view->pictureRect();
    QCOMPARE(view->dividerX(), r.center().x());
    const double y = r.center().y() + r.height() / 4;
    // Original on the left of the divider, converted on the right.
    QCOMPARE(shownAt(*view, QPointF(r.left() + 10, y)), kOriginal);
    QCOMPARE(shownAt(*view, QPointF(r.right() - 10, y)), kConverted);

    // A press away from the divider does not take it.
    QWidget* c = view->canvas();
    QTest::mousePress(c, Qt::LeftButton, {}, QPointF(r.left() + 20, y).toPoint());
    QTest::mouseMove(c, QPointF(r.left() + 40, y).toPoint());
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPointF(r.left() + 40, y).toPoint());
    QCOMPARE(view->dividerPosition(), 0.5);

    // Dragged to a quarter of the picture; past its edge it stops there.
    const QPoint grip = QPointF(view->dividerX(), y).toPoint();
    const QPoint quarter = QPointF(r.left() + r.width() / 4, y).toPoint();
    QTest::mousePress(c, Qt::LeftButton, {}, grip);
    QTest::mouseMove(c, quarter);
    QTest::mouseRelease(c, Qt::LeftButton, {}, quarter);
    QVERIFY(std::abs(view->dividerX() - quarter.x()) <= 1);
    QCOMPARE(shownAt(*view, QPointF(r.center().x(), y)), kConverted);
    QCOMPARE(shownAt(*view, QPointF(r.left() + 5, y)), kOriginal);
    QTest::mousePress(c, Qt::LeftButton, {}, quarter);
    QTest::mouseMove(c, QPoint(c->width() + 100, qRound(y)));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(c->width() + 100, qRound(y)));
    QCOMPARE(view->dividerPosition(), 1.0);

    // From the keyboard: Left moves it a step back.
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Left);
    QVERIFY(std::abs(view->dividerPosition() - 0.95) < 1e-9);

    // Split again: the plain converted view.
    QTest::keyClick(view.get(), Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(view->compare(), PreviewView::Compare::After);
}

void TestPreviewView::zoomAboutThePointer_data()
{
    QTest::addColumn<bool>("wheel");  // Ctrl+wheel, else a click
    QTest::newRow("Ctrl+wheel") << true;
    QTest::newRow("click at Fit") << false;
}

// From the fit view to 100% about the pointer: the point of the picture under
// it stays under it. Ctrl+wheel back gives the fit view.
void TestPreviewView::zoomAboutThePointer()
{
    QFETCH(bool, wheel);
    const double ratio = view->canvas()->devicePixelRatioF();
    const QSize full(qRound(canvas.width() * 4 * ratio), qRound(canvas.height() * 4 * ratio));
    view->setResult(pictureOf(full, full / 8));
    QWidget* c = view->canvas();
    const QRectF fitted = view->pictureRect();
    // A whole pixel: a click lands on one.
    const QPointF at = QPointF(fitted.left() + fitted.width() * 0.3, fitted.top() + fitted.height() * 0.6).toPoint();
    const QPointF share((at.x() - fitted.left()) / fitted.width(), (at.y() - fitted.top()) / fitted.height());
    const auto ctrlWheel = [&](int delta) {
        QWheelEvent event(at, c->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(c, &event);
    };
    QSignalSpy zoomed(view.get(), &PreviewView::zoomChanged);
    if (wheel)
        ctrlWheel(120);
    else
        QTest::mouseClick(c, Qt::LeftButton, {}, at.toPoint());
    QCOMPARE(view->zoom(), PreviewView::Zoom::Actual);
    QCOMPARE(zoomed.size(), 1);
    const QRectF actual = view->pictureRect();
    QCOMPARE(actual.size(), QSizeF(full) / ratio);
    QVERIFY(std::abs(actual.left() + share.x() * actual.width() - at.x()) <= 1);
    QVERIFY(std::abs(actual.top() + share.y() * actual.height() - at.y()) <= 1);

    // At 100% a click does not zoom (it may start a drag); Ctrl+wheel down fits.
    QTest::mouseClick(c, Qt::LeftButton, {}, at.toPoint());
    QCOMPARE(view->zoom(), PreviewView::Zoom::Actual);
    ctrlWheel(-120);
    QCOMPARE(view->zoom(), PreviewView::Zoom::Fit);
    QCOMPARE(zoomed.size(), 2);
}

void TestPreviewView::captionAndBusySign()
{
    QCOMPARE(view->pictureCaption(), QString());
    view->setResult(pictureOf(QSize(6000, 4000), QSize(300, 200), QStringLiteral("/photos/IMG 0042.jpg")));
    QCOMPARE(view->pictureCaption(), QStringLiteral("IMG 0042.jpg  6000 \u00d7 4000"));
    QCOMPARE(view->findChild<QLabel*>("previewCaptionLabel")->text(), view->pictureCaption());

    // The sign shows once a decode takes a moment, and goes with it.
    const QPoint corner(view->canvas()->width() - 22, 22);
    const QColor plain = shownAt(*view, corner);
    view->setBusy(true);
    QVERIFY(view->isBusy());
    QVERIFY(!view->showsBusySign());
    QTRY_VERIFY(view->showsBusySign());
    QVERIFY(shownAt(*view, corner) != plain);
    view->setBusy(false);
    QVERIFY(!view->showsBusySign());
    QCOMPARE(shownAt(*view, corner), plain);
    // A quick decode shows no sign at all.
    view->setBusy(true);
    view->setBusy(false);
    QTest::qWait(250);
    QVERIFY(!view->showsBusySign());
}

void TestPreviewView::histogramAndItsToggle()
{
    auto* histogram = view->histogramWidget();
    QVERIFY(histogram->isVisible());
    PreviewResult r = pictureOf(QSize(100, 50));
    r.histogram.pixels = 5000;
    r.histogram.shadowsClipped = 20;
    r.histogram.highlightsClipped = 1;
    r.histogram.blue[200] = 5000;
    view->setResult(r);
    QCOMPARE(histogram->shadowsText(), QStringLiteral("0.4% at 0"));
    QCOMPARE(histogram->highlightsText(), QStringLiteral("<0.1% at 255"));
    // The clipping marks: lit at both ends.
    const QImage drawn = histogram->grab().toImage();
    const QColor left = drawn.pixelColor(2, drawn.height() / 2), right = drawn.pixelColor(drawn.width() - 3, drawn.height() / 2);
    QVERIFY2(left.blue() > left.red() + 100, qPrintable(left.name()));
    QVERIFY2(right.red() > right.blue() + 100, qPrintable(right.name()));

    QSignalSpy toggled(view.get(), &PreviewView::histogramShownChanged);
    view->histogramAction()->trigger();
    QVERIFY(!histogram->isVisible());
    QVERIFY(!view->isHistogramShown());
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    view->setHistogramShown(true);
    QVERIFY(histogram->isVisible());
    // No picture, no histogram.
    view->clear();
    QCOMPARE(histogram->histogram().pixels, quint64(0));
}

// The commands (for the buttons and the View menu) are checked as the view is.
void TestPreviewView::commandsFollowTheView()
{
    QCOMPARE(view->fitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    QCOMPARE(view->actualAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    QCOMPARE(view->beforeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    QCOMPARE(view->splitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    QVERIFY(view->fitAction()->isChecked() && !view->actualAction()->isChecked());
    view->setZoom(PreviewView::Zoom::Actual);
    QVERIFY(!view->fitAction()->isChecked() && view->actualAction()->isChecked());
    view->setCompare(PreviewView::Compare::Split);
    QVERIFY(view->splitAction()->isChecked() && !view->beforeAction()->isChecked());
    view->beforeAction()->trigger();
    QCOMPARE(view->compare(), PreviewView::Compare::Before);
    QVERIFY(view->beforeAction()->isChecked() && !view->splitAction()->isChecked());
    view->fitAction()->trigger();
    QCOMPARE(view->zoom(), PreviewView::Zoom::Fit);
    QVERIFY(view->findChild<QToolButton*>("previewFitButton")->isChecked());
}

QTEST_MAIN(TestPreviewView)
#include "tst_preview_view.moc"
