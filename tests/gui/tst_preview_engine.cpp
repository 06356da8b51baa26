// SPDX-License-Identifier: Apache-2.0
// The preview's worker: the newest request wins, stale results never arrive,
// a slider step reuses the decoded picture, a deleted file clears.
#include "preview_engine.h"
#include "preview_test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>

using namespace preview_test;

class PreviewEngineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeJpeg(path(QStringLiteral("a.jpg")), 900, 600, 2, 2));
        QVERIFY(writeJpeg(path(QStringLiteral("b.jpg")), 640, 800, 1, 1));
        QVERIFY(writeTiff(path(QStringLiteral("c.tif")), 500, 400));
    }

    // Files and sliders changed faster than the worker can follow: one
    // result, that of the last request, equal to rendering it alone.
    void burstEndsWithNewest()
    {
        PreviewEngine engine;
        QSignalSpy spy(&engine, &PreviewEngine::ready);
        const QStringList files{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.tif")};
        PreviewRequest last;
        for (quint64 g = 1; g <= 30; ++g) {
            last = request(g, files[int(g % 3)], {QStringLiteral("-s%1").arg(0.5 + 0.05 * double(g))});
            last.fullResolution = g % 2 == 0;
            engine.request(last);
        }
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QTest::qWait(200);
        QCOMPARE(spy.count(), 1);
        const auto result = spy.at(0).at(0).value<PreviewResult>();
        QCOMPARE(result.generation, last.generation);
        QCOMPARE(result.imagePath, last.imagePath);

        PreviewRenderer alone;
        const PreviewResult expected = renderPreviewRequest(alone, last);
        QVERIFY(!expected.converted.isNull());
        QCOMPARE(firstDifference(result.converted, expected.converted), QString());
        QCOMPARE(result.scaled, expected.scaled);

        // Gone while still at work: the destructor stops and joins.
        for (quint64 g = 31; g <= 33; ++g)
            engine.request(request(g, QStringLiteral("a.jpg"), {}));
    }

    // A slider step converts the cached picture again; the decoded original
    // is the very same.
    void sliderStepReusesPicture()
    {
        PreviewEngine engine;
        QSignalSpy spy(&engine, &PreviewEngine::ready);
        engine.request(request(1, QStringLiteral("a.jpg"), {QStringLiteral("-sr1.0")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        engine.request(request(2, QStringLiteral("a.jpg"), {QStringLiteral("-sr0.6")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
        const auto before = spy.at(0).at(0).value<PreviewResult>();
        const auto after = spy.at(1).at(0).value<PreviewResult>();
        QVERIFY(after.scaled);
        QCOMPARE(after.original.constBits(), before.original.constBits());
        QVERIFY(after.converted != before.converted);
    }

    // A large picture's fit view: a draft first, then the sharp picture, both
    // of the one request; the sharp one as rendering it alone gives.
    void draftThenSharp()
    {
        PreviewEngine engine(nullptr, 900 * 600);
        QSignalSpy spy(&engine, &PreviewEngine::ready);
        PreviewRequest fit = request(1, QStringLiteral("a.jpg"), {QStringLiteral("-gm1.2")});
        engine.request(fit);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
        const auto draft = spy.at(0).at(0).value<PreviewResult>();
        const auto sharp = spy.at(1).at(0).value<PreviewResult>();
        QVERIFY(draft.draft);
        QCOMPARE(draft.original.size(), QSize(113, 75));  // 900 x 600 at 1/8, rounded up
        QCOMPARE(draft.fullSize, QSize(900, 600));
        QVERIFY(!sharp.draft);
        QCOMPARE(sharp.generation, fit.generation);
        PreviewRenderer alone;
        const PreviewResult expected = renderPreviewRequest(alone, fit);
        QCOMPARE(sharp.original.size(), expected.original.size());
        QCOMPARE(firstDifference(sharp.converted, expected.converted), QString());
        // A slider step: the sharp picture is at hand, no draft again.
        engine.request(request(2, QStringLiteral("a.jpg"), {QStringLiteral("-gm1.3")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 20000);
        QTest::qWait(100);
        QCOMPARE(spy.count(), 3);
        QVERIFY(!spy.at(2).at(0).value<PreviewResult>().draft);
    }

    // A large picture with an Exif thumbnail: the thumbnail first, then the
    // 1/8 draft, then the sharp picture, all of one request; the sharp one
    // as rendering it alone gives.
    void exifThumbnailThenDraftThenSharp()
    {
        QVERIFY(writeJpegWithExifThumbnail(path(QStringLiteral("thumb.jpg")), 960, 480, 1));
        PreviewEngine engine(nullptr, 960 * 480);
        QSignalSpy spy(&engine, &PreviewEngine::ready);
        const PreviewRequest fit = request(1, QStringLiteral("thumb.jpg"), {QStringLiteral("-gm1.2")});
        engine.request(fit);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 20000);
        QTest::qWait(100);
        QCOMPARE(spy.count(), 3);
        QList<QSize> sizes;
        QList<bool> drafts, thumbnails;
        for (const QList<QVariant>& signal : spy) {
            const auto result = signal.at(0).value<PreviewResult>();
            QCOMPARE(result.generation, fit.generation);
            QCOMPARE(result.fullSize, QSize(960, 480));
            sizes.append(result.original.size());
            drafts.append(result.draft);
            thumbnails.append(result.fromExifThumbnail);
        }
        QCOMPARE(sizes.first(), QSize(16, 8));
        QCOMPARE(sizes.at(1), QSize(120, 60));  // 1/8
        QCOMPARE(drafts, (QList<bool>{true, true, false}));
        QCOMPARE(thumbnails, (QList<bool>{true, false, false}));
        PreviewRenderer alone;
        const PreviewResult expected = renderPreviewRequest(alone, fit);
        const auto sharp = spy.at(2).at(0).value<PreviewResult>();
        QCOMPARE(sharp.original.size(), expected.original.size());
        QCOMPARE(firstDifference(sharp.converted, expected.converted), QString());

        // A slider step: the sharp picture is at hand, one result.
        engine.request(request(2, QStringLiteral("thumb.jpg"), {QStringLiteral("-gm1.3")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 4, 20000);
        QTest::qWait(100);
        QCOMPARE(spy.count(), 4);
        QVERIFY(!spy.at(3).at(0).value<PreviewResult>().draft);

        // A thumbnail of another shape than the picture's is not shown: the
        // draft comes first.
        QVERIFY(writeJpegWithExifThumbnail(path(QStringLiteral("banded.jpg")), 960, 640, 1));
        engine.request(request(3, QStringLiteral("banded.jpg"), {}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 6, 20000);
        QTest::qWait(100);
        QCOMPARE(spy.count(), 6);
        QVERIFY(!spy.at(4).at(0).value<PreviewResult>().fromExifThumbnail);
        QCOMPARE(spy.at(4).at(0).value<PreviewResult>().original.size(), QSize(120, 80));
        QVERIFY(!spy.at(5).at(0).value<PreviewResult>().draft);
    }

    // The system gives the engine no thread: the requests are made on the
    // GUI thread instead, and the newest still arrives, the same picture.
    void noThreadToBeHad()
    {
        int asked = 0;
        PreviewEngine engine([&asked](std::function<void()>) -> std::thread {
            ++asked;
            throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        });
        QSignalSpy spy(&engine, &PreviewEngine::ready);
        PreviewRequest last;
        for (quint64 g = 1; g <= 3; ++g) {
            last = request(g, QStringLiteral("a.jpg"), {QStringLiteral("-s%1").arg(0.5 + 0.1 * double(g))});
            last.fullResolution = true;
            engine.request(last);
        }
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QVERIFY(asked > 0);
        const auto result = spy.at(0).at(0).value<PreviewResult>();
        QCOMPARE(result.generation, last.generation);
        PreviewRenderer alone;
        const PreviewResult expected = renderPreviewRequest(alone, last);
        QVERIFY(!expected.converted.isNull());
        QCOMPARE(firstDifference(result.converted, expected.converted), QString());
    }

    void deletedFileClears()
    {
        const QString doomed = path(QStringLiteral("doomed.jpg"));
        QVERIFY(QFile::copy(path(QStringLiteral("b.jpg")), doomed));
        PreviewEngine engine;
        QSignalSpy spy(&engine, &PreviewEngine::ready);
        engine.request(request(7, QStringLiteral("doomed.jpg"), {}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
        QVERIFY(!spy.at(0).at(0).value<PreviewResult>().converted.isNull());

        QVERIFY(QFile::remove(doomed));
        engine.request(request(8, QStringLiteral("doomed.jpg"), {}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
        const auto cleared = spy.at(1).at(0).value<PreviewResult>();
        QCOMPARE(cleared.generation, quint64(8));
        QVERIFY(cleared.original.isNull());
        QVERIFY(cleared.converted.isNull());
        QVERIFY(cleared.message.isEmpty());
    }

private:
    QString path(const QString& name) const { return m_dir.path() + QStringLiteral("/") + name; }

    PreviewRequest request(quint64 generation, const QString& file, const QStringList& arguments) const
    {
        PreviewRequest r;
        r.generation = generation;
        r.imagePath = path(file);
        r.converterArguments = arguments;
        r.viewSize = QSize(300, 200);
        return r;
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(PreviewEngineTest)
#include "tst_preview_engine.moc"
