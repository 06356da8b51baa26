// SPDX-License-Identifier: Apache-2.0
// The preview's conversion: at full resolution its pixels are those of the
// BMP tinctora -a1 writes; reduced decodes for the fit view; faults become
// messages.
#include "preview_engine.h"
#include "thumbnail_loader.h"
#include "preview_test_support.h"
#include "icc_profiles.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <barrier>
#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

using namespace preview_test;

namespace {

const QString testdata = QStringLiteral(TINCTORA_TESTDATA_DIR);

// A colour space of its own: wide primaries, plain gamma curves.
const char* const kWideSpace =
    "rXYZ sig\n0: 0.6097, 0.3111, 0.0195\n"
    "gXYZ sig\n0: 0.2053, 0.6257, 0.0609\n"
    "bXYZ sig\n0: 0.1492, 0.0632, 0.7446\n"
    "wtpt sig\n0: 0.9642, 1.0, 0.8249\n"
    "rTRC sig\ngamma of 2.2\ngTRC sig\ngamma of 2.2\nbTRC sig\ngamma of 2.2\n";

// Made as the engine makes it: its rows shared with another thread of a pool
// (whose threads `makeThread` makes).
PreviewResult render(const QString& path, const QStringList& arguments, QSize view = {}, bool full = true,
                     WorkerPool::ThreadMaker makeThread = {})
{
    PreviewRenderer renderer;
    PreviewRequest request;
    request.generation = 1;
    request.imagePath = path;
    request.converterArguments = arguments;
    request.viewSize = view;
    request.fullResolution = full;
    WorkerPool workers(2, std::move(makeThread));
    return renderPreviewRequest(renderer, request, {}, 0, &workers);
}

// Samples of 16 bits near photoPixel's, most of them no multiple of 257:
// read at 8 bits they would lose what the 16-bit conversion keeps.
unsigned deepSample(std::uint32_t x, std::uint32_t y, unsigned sample, int width, int height)
{
    unsigned char rgb[3];
    photoPixel(int(x), int(y), width, height, rgb);
    const unsigned fine = (x * 37 + y * 101 + sample * 53) % 257;
    return std::min(65535u, rgb[sample % 3] * 257u + fine);
}

// A 16-bit TIFF of deepSample's picture: RGB or gray, strips or tiles,
// contiguous or planar.
bool writeDeepTiff(const QString& path, int width, int height, std::uint16_t samples, bool planarTiles)
{
    TiffPage page;
    page.width = std::uint32_t(width);
    page.height = std::uint32_t(height);
    page.samples = samples;
    page.bits = 16;
    page.photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    page.planar = planarTiles;
    if (planarTiles) {
        page.tileWidth = 32;
        page.tileLength = 16;
        page.writing.compression = COMPRESSION_ADOBE_DEFLATE;
    } else {
        page.writing.compression = COMPRESSION_LZW;
    }
    page.paint = [width, height](std::uint32_t x, std::uint32_t y, unsigned sample) {
        return deepSample(x, y, sample, width, height);
    };
    return ::writeTiff(QFile::encodeName(path).constData(), {page});
}

// A 16-bit RGB PNG of deepSample's picture, by Qt's own writer.
bool writeDeepPng(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto at = [&](unsigned c) { return quint16(deepSample(x, y, c, width, height)); };
            image.setPixelColor(x, y, QColor(QRgba64::fromRgba64(at(0), at(1), at(2), 65535)));
        }
    if (!image.save(path, "PNG"))
        return false;
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(25) : QByteArray();
    return head.size() == 25 && head[24] == 16;  // IHDR's bit depth
}

std::thread noThread(std::function<void()>)
{
    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
}

// The preview at full resolution against tinctora's BMP of a copy of `path`.
QString compareWithConverter(const QString& path, const QStringList& arguments, const QString& folder)
{
    const QString copy = folder + QStringLiteral("/") + QFileInfo(path).fileName();
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        return QStringLiteral("cannot copy ") + path;
    const PreviewResult result = render(copy, arguments);
    const int status = runTinctora(arguments + QStringList{QStringLiteral("-a1"), copy}, folder);
    const QString bmp = folder + QStringLiteral("/") + QFileInfo(copy).completeBaseName() + QStringLiteral("_fixed.bmp");
    const QImage written = readBmp(bmp);
    QFile::remove(bmp);
    if (written.isNull()) {
        // A file tinctora cannot convert is a message in the preview.
        if (status == 0)
            return QStringLiteral("tinctora wrote no BMP but ended with 0");
        return result.message.isEmpty() ? QStringLiteral("no message for a file tinctora refused") : QString();
    }
    if (!result.message.isEmpty())
        return QStringLiteral("message: ") + result.message;
    // The BMP has no orientation tag; the JPEG tinctora writes keeps the
    // input's, and a viewer shows its pixels turned by it.
    const QImage shown = orientedAsViewer(written, result.orientation);
    if (result.scaled || result.fullSize != shown.size() || result.original.size() != shown.size())
        return QStringLiteral("not the full picture");
    return firstDifference(result.converted, shown);
}

}  // namespace

class PreviewRenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString d = m_dir.path() + QStringLiteral("/");
        QVERIFY(writeJpeg(d + QStringLiteral("sub420.jpg"), 203, 117, 2, 2));
        QVERIFY(writeJpeg(d + QStringLiteral("sub444.jpg"), 96, 131, 1, 1));
        QVERIFY(writeTiff(d + QStringLiteral("scan.tif"), 150, 101));
        // A PNG written by Qt's own writer: the converter reads it with another library.
        QImage png(131, 97, QImage::Format_RGB888);
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                png.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5 + x * x) & 255, (x * y) & 255));
        QVERIFY(png.save(d + QStringLiteral("shot.png"), "PNG"));
        QVERIFY(writeDeepTiff(d + QStringLiteral("deep.tif"), 97, 61, 3, false));
        QVERIFY(writeDeepTiff(d + QStringLiteral("deep_planar_tiles.tif"), 75, 40, 3, true));
        QVERIFY(writeDeepTiff(d + QStringLiteral("deep_gray.tif"), 64, 33, 1, false));
        QVERIFY(writeDeepPng(d + QStringLiteral("deep.png"), 89, 57));
        QFile space(d + QStringLiteral("wide.txt"));
        QVERIFY(space.open(QIODevice::WriteOnly));
        space.write(kWideSpace);
    }

    void equalsConverterBmp_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("arguments");
        const QString wide = QStringLiteral("-o") + m_dir.path() + QStringLiteral("/wide.txt");
        const QString wideIn = QStringLiteral("-i") + m_dir.path() + QStringLiteral("/wide.txt");
        // The front end's own pieces (-f, -v, -a0) are part of what it passes.
        const QStringList gui{QStringLiteral("-f_fixed"), QStringLiteral("-v3"), QStringLiteral("-a0")};
        QTest::newRow("420 defaults") << "sub420.jpg" << gui;
        QTest::newRow("420 brightness") << "sub420.jpg"
                                        << gui + QStringList{"-gl1.35", "-gm0,8", "-gh1.2"};
        QTest::newRow("444 saturation") << "sub444.jpg" << gui + QStringList{"-sr1.25", "-sg0.7", "-sb1.1"};
        QTest::newRow("444 push") << "sub444.jpg" << gui + QStringList{"-pp1.5"};
        QTest::newRow("tiff all sliders") << "scan.tif"
                                          << gui + QStringList{"-g0.8", "-s1.3", "-pp-0.5"};
        QTest::newRow("420 custom output space") << "sub420.jpg" << gui + QStringList{wide, "-s0.9"};
        QTest::newRow("tiff custom input space") << "scan.tif" << gui + QStringList{wideIn, "-gm1.1"};
        QTest::newRow("png all sliders") << "shot.png" << gui + QStringList{"-g1.2", "-s0.7", "-pp0.5"};
        // 16-bit pictures: read and converted at 16 bits as the run's depth
        // rule says (without --depth too), shown by the codes an 8-bit output holds.
        QTest::newRow("tiff16 defaults") << "deep.tif" << gui;
        QTest::newRow("tiff16 all sliders") << "deep.tif" << gui + QStringList{"-g0.8", "-s1.3", "-pp-0.5"};
        QTest::newRow("tiff16 depth 8") << "deep.tif" << gui + QStringList{"--depth=8", "-gm1.2"};
        QTest::newRow("tiff16 depth 16, custom space") << "deep.tif" << gui + QStringList{"--depth=16", wide, "-s0.9"};
        QTest::newRow("tiff16 planar tiles") << "deep_planar_tiles.tif" << gui + QStringList{"-gh1.3", "-sr0.8"};
        QTest::newRow("tiff16 gray") << "deep_gray.tif" << gui + QStringList{wideIn, "-gl1.2"};
        QTest::newRow("png16 defaults") << "deep.png" << gui;
        QTest::newRow("png16 all sliders") << "deep.png" << gui + QStringList{"-g1.2", "-s0.7", "-pp0.5"};
        QTest::newRow("png16 depth 8") << "deep.png" << gui + QStringList{"--depth", "8", "-s1.2"};
    }

    void equalsConverterBmp()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, arguments);
        QTemporaryDir work;
        QCOMPARE(compareWithConverter(m_dir.path() + QStringLiteral("/") + file, arguments, work.path()), QString());
    }

    // With each photo's own profile asked for, the preview converts a photo
    // from the profile it carries, and one without from the run's space, as
    // the batch does.
    void ownProfilesAsTheBatchTakesThem()
    {
        QTemporaryDir work;
        const QString d = work.path() + QStringLiteral("/");
        IccProfileRecipe recipe;
        recipe.colorants = {{{0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}}};
        const std::vector<std::uint8_t> profile = makeIccProfile(recipe);
        QFile file(d + QStringLiteral("wide.icc"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(profile.data()), static_cast<qint64>(profile.size()));
        file.close();
        // An ICC output space goes into the JPEG byte for byte: a photo that carries it.
        QVERIFY(writeJpeg(d + QStringLiteral("plain.jpg"), 120, 80, 2, 2));
        QCOMPARE(runTinctora({QStringLiteral("-v0"), QStringLiteral("-f_tagged"), QStringLiteral("--embed-profile"),
                              QStringLiteral("-o") + d + QStringLiteral("wide.icc"), d + QStringLiteral("plain.jpg")},
                             work.path()),
                 0);
        const QStringList own{QStringLiteral("-v3"), QStringLiteral("-a0"), QStringLiteral("--input-profile=embedded")};
        QTemporaryDir compare;
        for (const char* name : {"plain_tagged.jpg", "plain.jpg"})
            QCOMPARE(compareWithConverter(d + QLatin1String(name), own, compare.path()), QString());
        const PreviewResult tagged = render(d + QStringLiteral("plain_tagged.jpg"), own);
        const PreviewResult usual = render(d + QStringLiteral("plain_tagged.jpg"), {QStringLiteral("-a0")});
        QVERIFY(!tagged.converted.isNull());
        QVERIFY(tagged.converted != usual.converted);
    }

    // Every shared photo that tinctora converts, with one setting of every
    // kind of slider; those it refuses, and the broken files, give a message.
    void realPhotosEqualConverterBmp()
    {
        if (!QDir(testdata).exists())
            QSKIP(qPrintable(QStringLiteral("shared photos not found at ") + testdata));
        const QStringList arguments{"-gl1.2", "-gh0.9", "-sr1.2", "-sg1.2", "-sb1.2", "-pp0.5", "-v3", "-a0"};
        QTemporaryDir work;
        int compared = 0;
        for (const QString& folder : {QStringLiteral("/jpeg"), QStringLiteral("/tiff"), QStringLiteral("/bad")}) {
            QDirIterator it(testdata + folder, QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString difference = compareWithConverter(path, arguments, work.path());
                QVERIFY2(difference.isEmpty(), qPrintable(path + QStringLiteral(": ") + difference));
                ++compared;
            }
        }
        QVERIFY(compared > 0);
    }

    // At 100% a part of the picture converts to exactly the pixels of the
    // whole; a part reaching beyond the picture is cut to it.
    void regionIsPartOfTheWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("JPEG inside") << "sub420.jpg" << QRect(17, 9, 61, 40) << QRect(17, 9, 61, 40);
        QTest::newRow("JPEG past the corner") << "sub420.jpg" << QRect(150, 90, 200, 200) << QRect(150, 90, 53, 27);
        QTest::newRow("TIFF inside") << "scan.tif" << QRect(3, 50, 100, 7) << QRect(3, 50, 100, 7);
        QTest::newRow("outside: all of it") << "scan.tif" << QRect(500, 500, 10, 10) << QRect(0, 0, 150, 101);
    }

    void regionIsPartOfTheWhole()
    {
        QFETCH(QString, file);
        QFETCH(QRect, region);
        QFETCH(QRect, expected);
        const QString path = m_dir.path() + QStringLiteral("/") + file;
        const QStringList arguments{"-gm1.3", "-sg0.8", "-pp0.4"};
        const PreviewResult whole = render(path, arguments);
        PreviewRenderer renderer;
        PreviewRequest request;
        request.generation = 1;
        request.imagePath = path;
        request.converterArguments = arguments;
        request.fullResolution = true;
        request.region = region;
        const PreviewResult part = renderPreviewRequest(renderer, request);
        QVERIFY2(part.message.isEmpty(), qPrintable(part.message));
        QCOMPARE(part.convertedOrigin, expected.topLeft());
        QCOMPARE(part.converted.size(), expected.size());
        QCOMPARE(part.original.size(), whole.original.size());
        QCOMPARE(firstDifference(part.converted, whole.converted.copy(expected)), QString());
    }

    // The rows come out the same whether the pool gives threads, refuses
    // them, or there is no pool.
    void threadsThereAreGiveTheSamePicture()
    {
        const QStringList arguments{"-gm1.3", "-sg0.8"};
        for (const QString& file : {QStringLiteral("sub420.jpg"), QStringLiteral("scan.tif")}) {
            const QString path = m_dir.path() + QStringLiteral("/") + file;
            const PreviewResult shared = render(path, arguments);
            const PreviewResult refused = render(path, arguments, {}, true, noThread);
            PreviewRenderer renderer;
            PreviewRequest request;
            request.generation = 1;
            request.imagePath = path;
            request.converterArguments = arguments;
            request.fullResolution = true;
            const PreviewResult alone = renderPreviewRequest(renderer, request);
            QVERIFY(!alone.converted.isNull());
            QVERIFY2(alone.converted.height() >= 64, "too few rows to be shared");
            QCOMPARE(firstDifference(shared.converted, alone.converted), QString());
            QCOMPARE(firstDifference(refused.converted, alone.converted), QString());
        }
    }

    void scaleChoice_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<int>("eighths");
        QTest::addColumn<int>("step");
        QTest::newRow("24 MP in 1600x1067") << 6000 << 4000 << QSize(1600, 1067) << 3 << 3;
        QTest::newRow("tall view, width limits") << 6000 << 4000 << QSize(1600, 3000) << 3 << 3;
        QTest::newRow("100 MP in 1600x1067") << 12240 << 8160 << QSize(1600, 1067) << 2 << 7;
        QTest::newRow("small picture never enlarged") << 300 << 200 << QSize(1600, 1067) << 8 << 1;
        QTest::newRow("portrait") << 3000 << 4000 << QSize(800, 800) << 2 << 5;
        QTest::newRow("empty view is full size") << 3000 << 2000 << QSize() << 8 << 1;
        QTest::newRow("one-pixel view") << 150 << 103 << QSize(1, 1) << 1 << 150;
        QTest::newRow("one-pixel view, huge picture") << 65000 << 60000 << QSize(1, 1) << 1 << 65000;
    }

    void scaleChoice()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, view);
        QFETCH(int, eighths);
        QFETCH(int, step);
        DecodeTarget target;
        target.viewWidth = std::uint32_t(std::max(0, view.width()));
        target.viewHeight = std::uint32_t(std::max(0, view.height()));
        QCOMPARE(jpegScaleEighths(std::uint32_t(width), std::uint32_t(height), target), eighths);
        QCOMPARE(int(tiffReadStep(std::uint32_t(width), std::uint32_t(height), target)), step);
    }

    // The fit view: a DCT-scaled JPEG decode, and a TIFF read of every n-th
    // row and column whose pixels are those of the full read; both converted
    // with the same row converter.
    void reducedDecodes()
    {
        const QString jpeg = m_dir.path() + QStringLiteral("/sub420.jpg");
        const PreviewResult small = render(jpeg, {"-s0.8"}, QSize(60, 60), false);
        QVERIFY2(small.message.isEmpty(), qPrintable(small.message));
        QVERIFY(small.scaled);
        QCOMPARE(small.fullSize, QSize(203, 117));
        QCOMPARE(small.original.size(), QSize(77, 44));  // 3/8, rounded up
        QCOMPARE(small.converted.size(), small.original.size());

        // A TIFF or PNG shows every nth pixel of every nth row.
        const struct {
            const char* file;
            QSize reducedSize;
            int n;
        } steps[] = {{"/scan.tif", QSize(50, 34), 3}, {"/shot.png", QSize(66, 49), 2}};
        for (const auto& step : steps) {
            const QString path = m_dir.path() + QString::fromLatin1(step.file);
            const PreviewResult full = render(path, {"-s0.8"});
            const PreviewResult reduced = render(path, {"-s0.8"}, QSize(50, 50), false);
            QVERIFY(reduced.scaled);
            QCOMPARE(reduced.original.size(), step.reducedSize);
            for (int y = 0; y < reduced.original.height(); ++y)
                for (int x = 0; x < reduced.original.width(); ++x) {
                    QCOMPARE(reduced.original.pixel(x, y), full.original.pixel(step.n * x, step.n * y));
                    QCOMPARE(reduced.converted.pixel(x, y), full.converted.pixel(step.n * x, step.n * y));
                }
        }
    }

    // A 16-bit picture shows what its 16-bit conversion gives, not what its
    // 8-bit reading would: the two differ somewhere, and --depth 8 shows the
    // latter. The fit view of such a picture, read at 8 bits, still shows.
    void sixteenBitPicturesAreConvertedAtSixteenBits_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("tiff") << "deep.tif";
        QTest::newRow("png") << "deep.png";
    }

    void sixteenBitPicturesAreConvertedAtSixteenBits()
    {
        QFETCH(QString, file);
        const QString path = m_dir.path() + QStringLiteral("/") + file;
        const QStringList adjust{QStringLiteral("-gl1.6"), QStringLiteral("-s0.6")};
        const PreviewResult deep = render(path, adjust);
        const PreviewResult eight = render(path, adjust + QStringList{QStringLiteral("--depth=8")});
        QVERIFY2(deep.message.isEmpty(), qPrintable(deep.message));
        QVERIFY2(eight.message.isEmpty(), qPrintable(eight.message));
        QCOMPARE(deep.converted.size(), eight.converted.size());
        QVERIFY(!firstDifference(deep.converted, eight.converted).isEmpty());

        // One renderer, its picture kept between requests: a change of depth
        // reads the picture again.
        PreviewRenderer renderer;
        WorkerPool workers(2);
        PreviewRequest request;
        request.imagePath = path;
        request.fullResolution = true;
        const QStringList arguments[] = {adjust, adjust + QStringList{QStringLiteral("--depth=8")}, adjust};
        const PreviewResult* expected[] = {&deep, &eight, &deep};
        for (int i = 0; i < 3; ++i) {
            request.generation = quint64(i + 1);
            request.converterArguments = arguments[i];
            const PreviewResult again = renderPreviewRequest(renderer, request, {}, 0, &workers);
            QCOMPARE(firstDifference(again.converted, expected[i]->converted), QString());
        }

        const PreviewResult reduced = render(path, adjust, QSize(40, 40), false);
        QVERIFY2(reduced.message.isEmpty(), qPrintable(reduced.message));
        QVERIFY(reduced.scaled);
        QCOMPARE(reduced.converted.size(), reduced.original.size());
    }

    // Every Exif orientation: the preview shows the picture turned as a
    // viewer does (the red quarter, stored top left, where the turn puts it),
    // pixel for pixel the converter's output so turned, at 100% and fitted.
    void orientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("shownSize");
        QTest::addColumn<QPoint>("redCorner");  // 0 or 1 in x and y: which corner the red quarter is in
        const QSize wide(96, 48), tall(48, 96);
        QTest::newRow("1 as stored") << 1 << wide << QPoint(0, 0);
        QTest::newRow("2 mirrored") << 2 << wide << QPoint(1, 0);
        QTest::newRow("3 half turn") << 3 << wide << QPoint(1, 1);
        QTest::newRow("4 upside down mirrored") << 4 << wide << QPoint(0, 1);
        QTest::newRow("5 transposed") << 5 << tall << QPoint(0, 0);
        QTest::newRow("6 turned clockwise") << 6 << tall << QPoint(1, 0);
        QTest::newRow("7 transversed") << 7 << tall << QPoint(1, 1);
        QTest::newRow("8 turned anticlockwise") << 8 << tall << QPoint(0, 1);
    }

    void orientation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, shownSize);
        QFETCH(QPoint, redCorner);
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral("turned.jpg"));
        const QString upright = work.filePath(QStringLiteral("upright.jpg"));
        QVERIFY(writeOrientedJpeg(path, 96, 48, orientation));
        QVERIFY(writeOrientedJpeg(upright, 96, 48, 1));
        const QStringList arguments{"-f_fixed", "-v3", "-a0", "-gm1.2", "-sr1.1"};

        const PreviewResult result = render(path, arguments);
        QVERIFY2(result.message.isEmpty(), qPrintable(result.message));
        QCOMPARE(result.orientation, orientation);
        QCOMPARE(result.fullSize, shownSize);
        QCOMPARE(result.converted.size(), shownSize);
        const QPoint red(redCorner.x() * (shownSize.width() - 1), redCorner.y() * (shownSize.height() - 1));
        const QRgb pixel = result.original.pixel(red);
        QVERIFY2(qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60, qPrintable(QString::number(pixel, 16)));
        // The same stored pixels, turned, in both pictures.
        const PreviewResult stored = render(upright, arguments);
        QCOMPARE(firstDifference(result.original, orientedAsViewer(stored.original, orientation)), QString());
        QCOMPARE(firstDifference(result.converted, orientedAsViewer(stored.converted, orientation)), QString());
        // The converter's output, as a viewer shows it.
        QTemporaryDir converted;
        QCOMPARE(compareWithConverter(path, arguments, converted.path()), QString());

        // The fit view fits the turned picture.
        const PreviewResult fitted = render(path, arguments, shownSize / 4, false);
        QVERIFY(fitted.scaled);
        QCOMPARE(fitted.fullSize, shownSize);
        QCOMPARE(fitted.converted.size(), shownSize / 4);
    }

    // A large picture's first fit view comes from its 1/8 decode; the sharp
    // one is made after it, and a smaller picture gets no draft.
    void draftFirst()
    {
        const QString jpeg = m_dir.path() + QStringLiteral("/sub420.jpg");  // 203 x 117
        PreviewRenderer renderer;
        PreviewRequest request;
        request.generation = 1;
        request.imagePath = jpeg;
        request.viewSize = QSize(120, 120);  // wants a 5/8 decode
        const PreviewResult draft = renderPreviewRequest(renderer, request, {}, 203 * 117);
        QVERIFY(draft.draft);
        QCOMPARE(draft.original.size(), QSize(26, 15));  // 1/8, rounded up
        QCOMPARE(draft.fullSize, QSize(203, 117));
        const PreviewResult sharp = renderPreviewRequest(renderer, request);
        QVERIFY(!sharp.draft);
        QCOMPARE(sharp.original.size(), QSize(127, 74));
        // The sharp picture at hand: no draft again.
        QVERIFY(!renderPreviewRequest(renderer, request, {}, 203 * 117).draft);
        PreviewRenderer fresh;
        QVERIFY(!renderPreviewRequest(fresh, request, {}, 203 * 117 + 1).draft);
    }

    // The histogram counts the converted pixels, and those at 0 and 255.
    void histogramCounts()
    {
        QImage image(4, 2, QImage::Format_RGB888);
        image.fill(QColor(10, 20, 30));
        image.setPixelColor(0, 0, QColor(0, 128, 255));  // clipped at both ends
        image.setPixelColor(1, 0, QColor(0, 5, 5));
        image.setPixelColor(2, 0, QColor(255, 255, 255));
        const PreviewHistogram histogram = histogramOf(image);
        QCOMPARE(histogram.pixels, quint64(8));
        QCOMPARE(histogram.shadowsClipped, quint64(2));
        QCOMPARE(histogram.highlightsClipped, quint64(2));
        QCOMPARE(histogram.red[0], quint32(2));
        QCOMPARE(histogram.red[10], quint32(5));
        QCOMPARE(histogram.blue[255], quint32(2));
        const PreviewResult result = render(m_dir.path() + QStringLiteral("/sub444.jpg"), {"-pp1.5"});
        QCOMPARE(result.histogram.pixels, quint64(96 * 131));
        quint64 sum = 0;
        for (quint32 count : result.histogram.green)
            sum += count;
        QCOMPARE(sum, quint64(96 * 131));
    }

    // The file list's small pictures: a reduced decode, or the Exif
    // thumbnail, turned like the picture.
    void thumbnails()
    {
        QTemporaryDir work;
        const QString turned = work.filePath(QStringLiteral("turned.jpg"));
        QVERIFY(writeOrientedJpeg(turned, 96, 48, 6));
        const QImage small = makeThumbnail(turned, QSize(32, 32));
        QCOMPARE(small.size(), QSize(16, 32));
        const QRgb topRight = small.pixel(15, 0);
        QVERIFY(qRed(topRight) > 200 && qGreen(topRight) < 80 && qBlue(topRight) < 80);

        // An Exif thumbnail: a flat grey one, unlike the picture.
        const QString withThumbnail = work.filePath(QStringLiteral("thumb.jpg"));
        QVERIFY(writeJpegWithExifThumbnail(withThumbnail, 96, 48));
        const QImage fromExif = makeThumbnail(withThumbnail, QSize(32, 32));
        QCOMPARE(fromExif.size(), QSize(16, 32));  // 16 x 8, turned, then fitted
        const QColor corner = fromExif.pixelColor(2, 2);  // the picture has red there
        QVERIFY2(qAbs(corner.red() - 128) < 6 && qAbs(corner.green() - 128) < 6, qPrintable(corner.name()));
        QVERIFY(makeThumbnail(work.filePath(QStringLiteral("none.jpg")), QSize(32, 32)).isNull());
    }

    // Held, the loader begins nothing; released, it makes what waits, but
    // not a thumbnail that was made elsewhere meanwhile.
    void thumbnailLoaderWaitsWhileHeld()
    {
        QTemporaryDir work;
        const QString first = work.filePath(QStringLiteral("first.jpg"));
        const QString second = work.filePath(QStringLiteral("second.jpg"));
        QVERIFY(writeOrientedJpeg(first, 64, 32, 1));
        QVERIFY(writeOrientedJpeg(second, 32, 64, 1));
        ThumbnailLoader loader(QSize(16, 16));
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        loader.setHeld(true);
        QVERIFY(loader.isHeld());
        loader.request(first);
        loader.request(second);
        QTest::qWait(300);
        QCOMPARE(ready.count(), 0);
        loader.forget(first);
        loader.setHeld(false);
        QTRY_COMPARE(ready.count(), 1);
        QTest::qWait(100);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().first().toString(), second);
        QCOMPARE(ready.first().at(1).value<QImage>().size(), QSize(8, 16));
    }

    void faultsBecomeMessages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");  // a part of the message
        const QString d = m_dir.path() + QStringLiteral("/");
        QTest::newRow("not a JPEG") << "garbage.jpg" << QStringList() << "garbage.jpg: Not a JPEG file";
        QTest::newRow("not a TIFF") << "garbage.tif" << QStringList() << "garbage.tif: not a TIFF file";
        QTest::newRow("truncated JPEG header") << "cut.jpg" << QStringList() << "cut.jpg: ";
        QTest::newRow("missing parameter file")
            << "sub420.jpg" << QStringList{"-o" + d + "none.txt"} << "Could not open " + d + "none.txt";
        QTest::newRow("unusable parameter file")
            << "sub420.jpg" << QStringList{"-i" + d + "empty.txt"}
            << "Parameter file " + d + "empty.txt cannot be used: the red primary (rXYZ) is missing";
        QTest::newRow("bad number") << "sub420.jpg" << QStringList{"-gx"} << "Option -gx needs a number";
        QTest::newRow("bad pixel limit")
            << "sub420.jpg" << QStringList{"--max-pixels", "many"}
            << "Option --max-pixels needs a whole number of pixels (0 for no limit), not \"many\"";
        QTest::newRow("usage screen") << "sub420.jpg" << QStringList{"-?"} << "show a screen";
        QTest::newRow("unknown output format") << "sub420.jpg" << QStringList{"-a7"} << "Unknown output format 7";
        // What tinctora would refuse is not shown either (203 x 117 and 150 x 101 pixels).
        QTest::newRow("JPEG over the pixel limit")
            << "sub420.jpg" << QStringList{"--max-pixels", "23750"}
            << "sub420.jpg: the picture has 23,751 pixels (203 x 117), more than the limit of 23,750";
        QTest::newRow("TIFF over the pixel limit")
            << "scan.tif" << QStringList{"--max-pixels=15149"} << "scan.tif: the picture has 15,150 pixels";
    }

    void faultsBecomeMessages()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const QString d = m_dir.path() + QStringLiteral("/");
        QFile garbage(d + QStringLiteral("garbage.jpg"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("this is no picture at all");
        garbage.close();
        QFile::remove(d + QStringLiteral("garbage.tif"));
        QVERIFY(QFile::copy(d + QStringLiteral("garbage.jpg"), d + QStringLiteral("garbage.tif")));
        QFile whole(d + QStringLiteral("sub420.jpg"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(d + QStringLiteral("cut.jpg"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(40));
        cut.close();
        QFile empty(d + QStringLiteral("empty.txt"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();

        const PreviewResult result = render(d + file, arguments);
        QVERIFY2(result.message.contains(expected), qPrintable(result.message));
        QVERIFY(result.converted.isNull());
    }

    // Conversions set up on several threads at once: each gets its own
    // fault, or none, exactly as when it is set up alone.
    void setUpsOnSeveralThreadsKeepTheirOwnFaults()
    {
        const std::string d = m_dir.path().toStdString() + "/";
        QFile empty(m_dir.path() + QStringLiteral("/unusable.txt"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        const std::vector<std::vector<std::string>> arguments = {
            {"-o" + d + "none.txt"}, {"-i" + d + "unusable.txt", "-v7"}, {"-o" + d + "wide.txt", "-v7"}, {"-g0.8"}};
        std::vector<ConversionOutcome> alone;
        for (const std::vector<std::string>& a : arguments)
            alone.push_back(buildPreviewConversion(a));
        QCOMPARE(QString::fromStdString(alone[0].message), QString::fromStdString("Could not open " + d + "none.txt"));
        QVERIFY(alone[1].message.find("unusable.txt cannot be used") != std::string::npos);
        QVERIFY(alone[2].message.empty() && alone[2].conversion);
        QVERIFY(alone[3].message.empty() && alone[3].conversion);

        constexpr int rounds = 30;
        std::vector<std::vector<std::string>> messages(arguments.size());
        std::vector<int> built(arguments.size(), 0);
        std::barrier start(static_cast<std::ptrdiff_t>(arguments.size()));
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < arguments.size(); ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int round = 0; round < rounds; ++round) {
                    const ConversionOutcome outcome = buildPreviewConversion(arguments[t]);
                    messages[t].push_back(outcome.message);
                    built[t] += outcome.conversion ? 1 : 0;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (std::size_t t = 0; t < arguments.size(); ++t) {
            QCOMPARE(messages[t], std::vector<std::string>(rounds, alone[t].message));
            QCOMPARE(built[t], alone[t].conversion ? rounds : 0);
        }
    }

    // A damaged TIFF: the preview shows the converter's salvaged picture,
    // black where the file cannot be read, and a notice that says so; at
    // full resolution and in the fit view. A sound file has no notice.
    void damagedTiffShownAsConvertedWithANotice_data()
    {
        QTest::addColumn<bool>("tiles");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("planar");
        QTest::addColumn<int>("damage");  // 0 none, 1 4th offset past the end, 2 3rd offset 0, 3 third plane unnamed
        QTest::addColumn<QString>("notice");
        QTest::newRow("sound 16-bit tiles") << true << 16 << false << 0 << QString();
        QTest::newRow("tile past the end") << true << 16 << false << 1
                                           << "in.tif: damaged; 1 of 12 tiles could not be read and is black";
        QTest::newRow("strip offset 0") << false << 8 << false << 2
                                        << "in.tif: damaged; 1 of 6 strips could not be read and is black";
        QTest::newRow("plane missing") << false << 16 << true << 3
                                       << "in.tif: damaged; 6 of 6 strips could not be read and are black";
    }

    void damagedTiffShownAsConvertedWithANotice()
    {
        QFETCH(bool, tiles);
        QFETCH(int, bits);
        QFETCH(bool, planar);
        QFETCH(int, damage);
        QFETCH(QString, notice);
        QTemporaryDir work;
        const QString path = work.path() + QStringLiteral("/in.tif");
        const QByteArray name = QFile::encodeName(path);
        TiffPage page;
        page.width = 64;
        page.height = 48;
        page.bits = std::uint16_t(bits);
        page.planar = planar;
        page.writing.rowsPerStrip = 8;
        if (tiles)
            page.tileWidth = page.tileLength = 16;
        page.paint = [bits](std::uint32_t x, std::uint32_t y, unsigned s) {
            const unsigned v = (x * 3 + y * 5 + s * 60 + 20) & 255;
            return bits == 16 ? v * 257 : v;
        };
        QVERIFY(writeTiff(name.constData(), {page}));
        const std::uint16_t offsets = tiles ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
        const std::uint16_t counts = tiles ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
        const auto entries = std::uint32_t(tiffTableEntries(name.constData(), offsets).size());
        if (damage == 1)
            QVERIFY(setTiffTableEntry(name.constData(), offsets, 3, std::uint32_t(QFileInfo(path).size()) + 100000));
        if (damage == 2)
            QVERIFY(setTiffTableEntry(name.constData(), offsets, 2, 0));
        if (damage == 3) {
            QVERIFY(shortenTiffTable(name.constData(), offsets, entries * 2 / 3));
            QVERIFY(shortenTiffTable(name.constData(), counts, entries * 2 / 3));
        }
        const PreviewResult full = render(path, {});
        QCOMPARE(full.notice, notice);
        QTemporaryDir converted;
        QCOMPARE(compareWithConverter(path, {}, converted.path()), QString());
        const PreviewResult fit = render(path, {}, QSize(20, 20), false);
        QVERIFY(fit.scaled);
        QCOMPARE(fit.notice, notice);
    }

    void signedSamplesAreRefused()
    {
        QTemporaryDir work;
        const QString path = work.path() + QStringLiteral("/signed.tif");
        TiffPage page;
        page.width = 20;
        page.height = 10;
        page.bits = 16;
        page.sampleFormat = SAMPLEFORMAT_INT;
        page.paint = [](std::uint32_t x, std::uint32_t, unsigned) { return x; };
        QVERIFY(writeTiff(QFile::encodeName(path).constData(), {page}));
        const PreviewResult result = render(path, {});
        QCOMPARE(result.message, QStringLiteral("signed.tif: its 16-bit samples are signed integers (SampleFormat 2); "
                                                "only unsigned integer samples can be converted"));
        QVERIFY(result.converted.isNull());
    }

    void missingFileClears()
    {
        const PreviewResult result = render(m_dir.path() + QStringLiteral("/gone.jpg"), {});
        QVERIFY(result.message.isEmpty());
        QVERIFY(result.original.isNull());
        QVERIFY(result.converted.isNull());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(PreviewRenderTest)
#include "tst_preview_render.moc"
