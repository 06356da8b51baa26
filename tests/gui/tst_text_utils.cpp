// SPDX-License-Identifier: Apache-2.0
// File-name and text helpers: quoting, NUL handling, folder separators and the find-first existence test.
#include "text_utils.h"
#include "path_utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs two table-driven checks. Qt Test calls each slot ending in _data to fill a table, then
// calls the slot of the same name without that ending once per row, where QFETCH reads the
// columns. Column names and types must therefore agree between the two slots of a pair. The text
// helpers are compared string against string, while the existence test builds a small folder tree
// on disk for each row.
class TestTextUtils : public QObject {
    Q_OBJECT

private slots:
    void textHelpers_data();
    void textHelpers();
    void fileExists_data();
    void fileExists();
};

namespace {
// A QString made from a plain literal stops at the first NUL, so rows that need one inside the
// text join it in from here.
const QChar nul(u'\0');
}

void TestTextUtils::textHelpers_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("quotes around empty") << "addQuotes" << "" << "\"\"";
    QTest::newRow("quotes around path with blanks") << "addQuotes" << "/a b/c.jpg" << "\"/a b/c.jpg\"";
    QTest::newRow("quotes are not escaped") << "addQuotes" << "\"x\"" << "\"\"x\"\"";
    QTest::newRow("no NUL keeps all") << "trimAtNull" << "abc" << "abc";
    QTest::newRow("cut at first NUL") << "trimAtNull" << QString("ab") + nul + "c" + nul << "ab";
    QTest::newRow("leading NUL gives empty") << "trimAtNull" << QString(nul) + "abc" << "";
    QTest::newRow("separator added") << "withTrailingSlash" << "/photos" << "/photos/";
    QTest::newRow("separator not doubled") << "withTrailingSlash" << "/photos/" << "/photos/";
    QTest::newRow("root unchanged") << "withTrailingSlash" << "/" << "/";
    QTest::newRow("empty becomes root") << "withTrailingSlash" << "" << "/";
    QTest::newRow("relative folder") << "withTrailingSlash" << "photos" << "photos/";
}

void TestTextUtils::textHelpers()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString actual;
    // Any name not matched above the last branch runs withTrailingSlash, so another helper needs
    // its own branch as well as its rows.
    if (function == "addQuotes")
        actual = addQuotes(input);
    else if (function == "trimAtNull")
        actual = trimAtNull(input);
    else
        actual = withTrailingSlash(input);
    QCOMPARE(actual, expected);
}

void TestTextUtils::fileExists_data()
{
    QTest::addColumn<QString>("relativePath");  // "" stands for the empty path
    QTest::addColumn<bool>("expected");

    QTest::newRow("file") << "a.jpg" << true;
    QTest::newRow("missing file") << "c.jpg" << false;
    QTest::newRow("folder") << "sub" << true;
    QTest::newRow("file in folder") << "sub/inner.tif" << true;
    QTest::newRow("star matches") << "*.jpg" << true;
    QTest::newRow("star without match") << "*.bmp" << false;
    QTest::newRow("question mark matches one character") << "?.jpg" << true;
    QTest::newRow("question mark needs a character") << "??.jpg" << false;
    QTest::newRow("wildcard in folder part") << "s*/*.tif" << true;
    QTest::newRow("star matches a hidden name") << "*.hidden" << true;
    QTest::newRow("brackets are literal") << "photo[1].jpg" << true;
    QTest::newRow("brackets are no character class") << "photo[1]x.jpg" << false;
    // Read as a character class, [?] would stand for one question mark and match nothing here. The
    // row holds only if the brackets are literal and ? takes the 1.
    QTest::newRow("literal bracket under a wildcard") << "photo[?].jpg" << true;
    QTest::newRow("empty path") << "" << false;
}

void TestTextUtils::fileExists()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir("sub"));
    // The folder sub has to exist by now, because opening a file for writing creates no folders.
    for (const char* name : {"a.jpg", "b.jpg", ".hidden", "photo[1].jpg", "sub/inner.tif"}) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // filePath("") would give the temporary folder itself, which exists, so the empty row needs a
    // null string instead.
    const QString path = relativePath.isEmpty() ? QString() : root.filePath(relativePath);
    // The :: reaches the free function; without it the name means this slot, which takes no
    // argument.
    QCOMPARE(::fileExists(path), expected);
}

QTEST_MAIN(TestTextUtils)
#include "tst_text_utils.moc"
