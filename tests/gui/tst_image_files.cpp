// SPDX-License-Identifier: Apache-2.0
// Which files the list takes, and what a converter run says about a failed file.
#include "image_files.h"
#include "process_runner.h"
#include "run_report.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes the missing parent folders first, so a nested path such as "shoot/deeper/c.jpg" works in
// one call. It hands the path back so that a test can create a file and name it in the same
// expression.
QString write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The lengths are given because the bytes hold NULs: built from the plain literal, kJpeg would end
// at its first NUL with 4 bytes instead of 10, and kTiffMotorola with 2 instead of 8. Keep each
// length in step with its literal.
const QByteArray kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
const QByteArray kTiffIntel("II*\0\x08\0\0\0", 8);
const QByteArray kTiffMotorola("MM\0*\0\0\0\x08", 8);

}  // namespace

// Qt Test calls the private slots through the meta-object. A slot ending in _data fills a table
// first, and the slot of the same name then runs once for each row.
class tst_image_files : public QObject {
    Q_OBJECT

private slots:
    void kindIsTheContentNotTheName_data();
    void kindIsTheContentNotTheName();
    void foldersOpenToTheirPicturesOnly();
    void sameFileByAnotherPathIsListedOnce();
    void failureReasonIsTheConvertersOwn_data();
    void failureReasonIsTheConvertersOwn();
    void outputIsTheOneTheConverterNames_data();
    void outputIsTheOneTheConverterNames();
};

void tst_image_files::kindIsTheContentNotTheName_data()
{
    // An empty "why" means that the file can be converted. A plain literal streamed into a row is
    // stored as a QString, so values for the "bytes" column have to be wrapped in QByteArray.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    QTest::newRow("JPEG") << "a.jpg" << kJpeg << "";
    QTest::newRow("JPEG, odd name") << "a.photo" << kJpeg << "";
    QTest::newRow("TIFF little-endian") << "b.tif" << kTiffIntel << "";
    // The capitals matter: the name counts as a TIFF name whatever its case.
    QTest::newRow("TIFF big-endian") << "b.TIFF" << kTiffMotorola << "";
    QTest::newRow("text named .jpg") << "c.jpg" << QByteArray("hello") << "not a JPEG, TIFF or PNG picture";
    QTest::newRow("empty") << "d.jpg" << QByteArray() << "not a JPEG, TIFF or PNG picture";
    QTest::newRow("PNG") << "e.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << "";
    // A PNG passes under a .jpg name, while the TIFF below under such a name does not: for PNG the
    // content alone decides.
    QTest::newRow("PNG named .jpg") << "f.jpg" << QByteArray("\x89PNG\r\n\x1a\n", 8) << "";
    // Four of the eight signature bytes are not enough to count as a PNG.
    QTest::newRow("PNG cut short") << "g.png" << QByteArray("\x89PNG", 4) << "not a JPEG, TIFF or PNG picture";
    // The converter reads a name holding ".tif" as TIFF, any other as JPEG.
    QTest::newRow("TIFF named .jpg") << "f.jpg" << kTiffIntel << "a TIFF picture whose name lacks .tif";
    QTest::newRow("JPEG named .tif") << "g.tif" << kJpeg << "a JPEG picture named .tif";
}

void tst_image_files::kindIsTheContentNotTheName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = write(dir.filePath(name), bytes);
    QCOMPARE(whyNotConvertible(path), why);
    QCOMPARE(whyNotConvertible(dir.filePath(QStringLiteral("absent.jpg"))), QStringLiteral("not found"));
    QCOMPARE(whyNotConvertible(dir.path()), QStringLiteral("not a file"));

    // Unreadable (not for root, who reads everything).
    QFile::setPermissions(path, QFileDevice::Permissions());
    // The permissions may not bind the user running the test, so a real attempt to open the file
    // decides whether the last check applies.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        QCOMPARE(whyNotConvertible(path), QStringLiteral("cannot be read"));
}

// b.jpg is written before a.tif but expected after it, so a folder's pictures come out sorted by
// name. a.xmp and the picture in "deeper" are passed over without a word, since they were not
// asked for by name.
void tst_image_files::foldersOpenToTheirPicturesOnly()
{
    QTemporaryDir dir;
    const QString shoot = dir.filePath(QStringLiteral("shoot"));
    write(shoot + QStringLiteral("/b.jpg"), kJpeg);
    write(shoot + QStringLiteral("/a.tif"), kTiffIntel);
    write(shoot + QStringLiteral("/a.xmp"), "<x/>");
    write(shoot + QStringLiteral("/deeper/c.jpg"), kJpeg);
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));

    // The second argument holds the pictures listed already, here none. What is left out keeps the
    // order of the request and is named without its folder.
    const PictureAdmission admission =
        admitPictures({shoot, dir.filePath(QStringLiteral("empty")), dir.filePath(QStringLiteral("gone.jpg"))}, {});
    QCOMPARE(admission.added, (QStringList{shoot + QStringLiteral("/a.tif"), shoot + QStringLiteral("/b.jpg")}));
    QCOMPARE(admission.leftOut, (QStringList{"empty (no pictures in it)", "gone.jpg (not found)"}));
    QCOMPARE(leftOutLine(admission.leftOut),
             QStringLiteral("Not added: empty (no pictures in it), gone.jpg (not found)"));
    QCOMPARE(leftOutLine({}), QString());
}

void tst_image_files::sameFileByAnotherPathIsListedOnce()
{
    QTemporaryDir dir;
    const QString a = write(dir.filePath(QStringLiteral("a.jpg")), kJpeg);
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    QVERIFY(QFile::link(a, link));
    // "sub" does not exist, so the path has to be tidied as text, dropping "." and "sub/..",
    // before it can lead to a.jpg.
    const QString dotted = dir.path() + QStringLiteral("/./sub/../a.jpg");

    // The folder brings in a.jpg and link.jpg as well, so one file is offered five times. The path
    // met first is the one kept.
    QCOMPARE(admitPictures({a, dotted, link, dir.path()}, {}).added, QStringList{a});
    QVERIFY(admitPictures({dotted, link, dir.path()}, {a}).added.isEmpty());
    QVERIFY(admitPictures({a}, {a}).leftOut.isEmpty());  // already listed: nothing to say
}

void tst_image_files::failureReasonIsTheConvertersOwn_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");

    // The input's path in front and " - skipped" at the end are both taken off, and the summary
    // lines after it are not mistaken for a reason.
    QTest::newRow("skipped file") << "\nProcessing 1 of 1: /p/a.jpg -> /p/a_fixed.jpg\n"
                                     "/p/a.jpg: Not a JPEG file: starts with 0x00 0x00 - skipped\n"
                                     "\nFinished\n1 of 1 files failed\n  /p/a.jpg\n"
                                  << 1 << "Not a JPEG file: starts with 0x00 0x00";
    // This line starts with the output's path, not the input's, so the path stays and just " -
    // skipped" goes.
    QTest::newRow("output not written") << "/p/a_fixed.jpg: the output could not be written - skipped\n" << 1
                                        << "/p/a_fixed.jpg: the output could not be written";
    QTest::newRow("output in the way") << "Skipping /p/a.jpg: its output /p/a.jpg is an input of this batch\n" << 1
                                       << "Skipping /p/a.jpg: its output /p/a.jpg is an input of this batch";
    // The text after "Error:" starts on a later line, so the blank lines between are skipped.
    QTest::newRow("fatal error") << "\nProcessing 1 of 1: /p/a.jpg -> /p/a_fixed.jpg\nError: \n\nOut of memory\n\n"
                                 << 255 << "Out of memory";
    QTest::newRow("error naming the file") << "\nError: Can't open input file: /p/a.jpg" << 1
                                           << "Can't open input file";
    // A status above 128 is read as the shell does: 137 - 128 gives signal 9. The "Processing"
    // line gives no reason, so the status has to.
    QTest::newRow("signal") << "\nProcessing 1 of 1: /p/a.jpg" << 128 + 9 << "tinctora was ended by signal 9";
    QTest::newRow("status only") << "" << 3 << "tinctora ended with status 3";
    // The cast matches the column's int, since Qt Test wants a value of exactly the declared type.
    QTest::newRow("not started") << "" << int(ProcessRunner::kStartFailed) << "tinctora could not be started";
}

void tst_image_files::failureReasonIsTheConvertersOwn()
{
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QCOMPARE(failureReason(output, QStringLiteral("/p/a.jpg"), exitCode), reason);
}

void tst_image_files::outputIsTheOneTheConverterNames_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("existing");

    QTest::newRow("written") << "\nProcessing 1 of 1: /p/a b.jpg -> /p/a b_fixed.jpg\n\nProcessing.....\nFinished"
                             << "/p/a b_fixed.jpg" << "";
    QTest::newRow("numbered name") << "\nProcessing 1 of 1: /p/a b.jpg -> /p/a b_fixed-12.jpg\n"
                                   << "/p/a b_fixed-12.jpg" << "";
    // One blank after the first arrow belongs to the converter's line; the rest, with its own
    // arrow and its blanks at both ends, is the name. Splitting at the last arrow or trimming
    // would lose part of it.
    QTest::newRow("name with an arrow and spaces") << "\nProcessing 3 of 40: /p/a b.jpg ->  x -> y.tif \n"
                                                   << " x -> y.tif " << "";
    // The name itself holds a bracket and " exists", so the end is found at the closing " exists)"
    // and not at the first match.
    QTest::newRow("kept") << "\nSkipping 1 of 1: /p/a b.jpg (its output /p/a (b) exists.jpg exists)\n\nFinished"
                          << "" << "/p/a (b) exists.jpg";
    // Lines about other files, or without a place, name nothing.
    QTest::newRow("another file") << "\nProcessing 1 of 1: /p/a b.jpeg -> /p/a b_fixed.jpg\n" << "" << "";
    QTest::newRow("no place") << "\nProcessing /p/a b.jpg -> /p/x.jpg\nSkipping /p/a b.jpg: its output "
                                 "/p/x.jpg is an input of this batch\n" << "" << "";
    QTest::newRow("silent") << "" << "" << "";
}

// Both fields are compared in each row, so a report of a written file must also leave "existing"
// empty, and the other way round.
void tst_image_files::outputIsTheOneTheConverterNames()
{
    QFETCH(QString, output);
    QFETCH(QString, written);
    QFETCH(QString, existing);
    const OutputReport report = outputReport(output, QStringLiteral("/p/a b.jpg"));
    QCOMPARE(report.written, written);
    QCOMPARE(report.existing, existing);
}

// The Q_OBJECT class is defined in this .cpp file, so its moc output is included below it, where
// the class is complete.
QTEST_MAIN(tst_image_files)
#include "tst_image_files.moc"
