// File-name and text helpers: quoting, NUL handling, dialog results, folder
// separators and the find-first existence test.
#include "MessageBoxes.h"
#include "Utilities.h"
#include "cFileChecker.h"
#include "cdlUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks string helpers, the splitting of a file dialog's result and a file existence test, each
// through a pair of slots: the _data slot fills a table and its partner runs once per row. The
// partner fetches columns by name, so a renamed or retyped column must change in both. The first
// two pairs need no files, while the last creates a temporary tree for each row and removes it
// when the row ends.
class TestUtilities : public QObject {
    Q_OBJECT

private slots:
    void textHelpers_data();
    void textHelpers();
    void splitFilenames_data();
    void splitFilenames();
    void fileExists_data();
    void fileExists();
};

namespace {
const QChar nul(u'\0');
}

void TestUtilities::textHelpers_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("quotes around empty") << "addQuotes" << "" << "\"\"";
    QTest::newRow("quotes around path with blanks") << "addQuotes" << "/a b/c.jpg" << "\"/a b/c.jpg\"";
    QTest::newRow("quotes are not escaped") << "addQuotes" << "\"x\"" << "\"\"x\"\"";
    QTest::newRow("no NUL keeps all") << "trimAtNull" << "abc" << "abc";
    // The input is five characters: a, b, NUL, c, NUL. Cutting at the last NUL instead would leave
    // "ab", NUL, "c".
    QTest::newRow("cut at first NUL") << "trimAtNull" << QString("ab") + nul + "c" + nul << "ab";
    QTest::newRow("leading NUL gives empty") << "trimAtNull" << QString(nul) + "abc" << "";
    QTest::newRow("separator added") << "addBackslash" << "/photos" << "/photos/";
    QTest::newRow("separator not doubled") << "addBackslash" << "/photos/" << "/photos/";
    QTest::newRow("root unchanged") << "addBackslash" << "/" << "/";
    QTest::newRow("empty becomes root") << "addBackslash" << "" << "/";
    QTest::newRow("relative folder") << "addBackslash" << "photos" << "photos/";
}

void TestUtilities::textHelpers()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString actual;
    // The function column selects the helper by its text, and whatever matches neither comparison
    // goes to addBackslash.
    if (function == "addQuotes")
        actual = addQuotes(input);
    else if (function == "trimAtNull")
        actual = trimAtNull(input);
    else
        actual = addBackslash(input);
    QCOMPARE(actual, expected);
}

void TestUtilities::splitFilenames_data()
{
    QTest::addColumn<QString>("dialogResult");
    QTest::addColumn<QStringList>("expected");

    // Without a NUL the whole string is one full path and comes back as it is.
    QTest::newRow("single full path") << "/photos/a.jpg" << QStringList{"/photos/a.jpg"};
    // With NULs, the first part is the folder and each later part a bare name to be joined to it.
    QTest::newRow("folder and two names")
        << QString("/photos") + nul + "a.jpg" + nul + "b.jpg" << QStringList{"/photos/a.jpg", "/photos/b.jpg"};
    QTest::newRow("root folder gets no second separator")
        << QString("/") + nul + "a.jpg" << QStringList{"/a.jpg"};
    // The names are deliberately out of alphabetical order, so a split that sorted them would
    // fail. The folder already ends in a separator, which must not be doubled.
    QTest::newRow("order and blanks kept")
        << QString("/my photos/") + nul + "z 1.jpg" + nul + "a.tif" + nul + "m.jpg"
        << QStringList{"/my photos/z 1.jpg", "/my photos/a.tif", "/my photos/m.jpg"};
    // An empty input gives a list holding one empty string, not an empty list, so code that looks
    // for "nothing chosen" cannot go by the list's size.
    QTest::newRow("empty result") << "" << QStringList{""};
}

void TestUtilities::splitFilenames()
{
    QFETCH(QString, dialogResult);
    QFETCH(QStringList, expected);
    // Created before the call so that messages recorded during it can be checked afterwards; every
    // row has to leave the list empty.
    MessageBoxRecorder boxes;
    QCOMPARE(::splitFilenames(dialogResult), expected);
    QVERIFY(boxes.messages().isEmpty());
}

void TestUtilities::fileExists_data()
{
    QTest::addColumn<QString>("relativePath");  // "" stands for the empty path
    QTest::addColumn<bool>("expected");

    QTest::newRow("file") << "a.jpg" << true;
    QTest::newRow("missing file") << "c.jpg" << false;
    QTest::newRow("folder") << "sub" << true;
    QTest::newRow("file in folder") << "sub/inner.tif" << true;
    QTest::newRow("star matches") << "*.jpg" << true;
    QTest::newRow("star without match") << "*.bmp" << false;
    // Both a.jpg and b.jpg fit this pattern, so several matches still give a plain true.
    QTest::newRow("question mark matches one character") << "?.jpg" << true;
    // No name has exactly two characters before .jpg, so this would turn true if ? could also
    // stand for nothing.
    QTest::newRow("question mark needs a character") << "??.jpg" << false;
    QTest::newRow("wildcard in folder part") << "s*/*.tif" << true;
    QTest::newRow("star matches a hidden name") << "*.hidden" << true;
    QTest::newRow("brackets are literal") << "photo[1].jpg" << true;
    QTest::newRow("brackets are no character class") << "photo[1]x.jpg" << false;
    QTest::newRow("literal bracket under a wildcard") << "photo[?].jpg" << true;
    QTest::newRow("empty path") << "" << false;
}

void TestUtilities::fileExists()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir("sub"));
    // The files stay empty, since only their names matter, and each is closed when its QFile
    // leaves the loop body.
    for (const char* name : {"a.jpg", "b.jpg", ".hidden", "photo[1].jpg", "sub/inner.tif"}) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Joining an empty name to the root would give the existing folder and turn the expected false
    // into true.
    const QString path = relativePath.isEmpty() ? QString() : root.filePath(relativePath);
    // Each row uses a new cFileChecker, so no row depends on what an earlier search left in the
    // object.
    QCOMPARE(cFileChecker().FileExists(path), expected);
}

QTEST_MAIN(TestUtilities)
#include "tst_utilities.moc"
