// SPDX-License-Identifier: Apache-2.0
#include "ini_file.h"

#include "text_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

// Values are kept as UTF-8 bytes; no wide-character conversion is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string toIni(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Cuts text to the longest length a read gives back, without splitting a
// surrogate pair.
QString cutToMaxLength(const QString& text)
{
    if (text.size() <= kMaxIniValueLength)
        return text;
    // Index length - 1 is the last unit kept. If unit 8190 opens a surrogate pair, its partner at
    // 8191 would be cut off, so 8190 units are kept instead of 8191.
    qsizetype length = kMaxIniValueLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

}  // namespace

// CSimpleIniA matches section and key names without regard to case.
struct IniFile::Impl {
    Impl() { ini.SetSpaces(false); }  // "Key=value", as other INI writers do
    // With multiKey off a key holds one value per section, and with multiLine off a value ends
    // with its line.
    CSimpleIniA ini{/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false};
};

IniFile::IniFile() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete; unique_ptr could not delete it from the header's forward
// declaration.
IniFile::~IniFile() = default;

bool IniFile::load(const QString& path, int* errorCode, QString* errorText)
{
    // Emptied first, so a missing file or one that cannot be opened leaves no values of an earlier
    // load behind.
    m_impl->ini.Reset();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        // The caller is promised an error code, so EIO stands in when the system left none.
        const int code = errno != 0 ? errno : EIO;
        if (errorCode)
            *errorCode = code;
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    const SI_Error rc = m_impl->ini.LoadData(data.constData(), static_cast<size_t>(data.size()));
    // SimpleIni's errors are negative; its success codes can be above zero, so a test for non-zero
    // would be wrong.
    if (rc < 0) {
        if (errorCode)
            *errorCode = rc == SI_NOMEM ? ENOMEM : EIO;
        if (errorText)
            *errorText = rc == SI_NOMEM ? errnoText(ENOMEM) : QStringLiteral("The settings file could not be parsed");
        return false;
    }
    return true;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    // The null default tells a missing key from an empty value, which comes back as "". The result
    // points into the parser's own storage and not into the temporary names, so it outlives this
    // statement.
    const char* raw = m_impl->ini.GetValue(toIni(section).c_str(), toIni(key).c_str(), nullptr);
    if (!raw)
        return std::nullopt;
    // The parser has already trimmed surrounding blanks and stops at NUL.
    return cutToMaxLength(trimLineEnds(trimAtNull(QString::fromUtf8(raw))));
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    QString oneLine = value;
    // Each character is replaced on its own, so "a\r\nb" is stored with two blanks between a and
    // b.
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '));
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_impl->ini.SetValue(toIni(section).c_str(), toIni(key).c_str(), toIni(oneLine).c_str());
}

bool IniFile::save(const QString& path, int* errorCode, QString* errorText) const
{
    // Returns false so that each error path can report and leave in one statement; either pointer
    // may be null.
    auto fail = [&](int code, const QString& text) {
        if (errorCode)
            *errorCode = code;
        if (errorText)
            *errorText = text;
        return false;
    };

    // The whole text is built in memory before the disk is touched, so a failure here leaves the
    // old file as it was.
    std::string data;
    if (m_impl->ini.Save(data) < 0)
        return fail(ENOMEM, errnoText(ENOMEM));

    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return fail(errno != 0 ? errno : EACCES,
                    QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));

    // Normally the data goes to a temporary file that takes the target's place at commit(), so the
    // old settings stay until then.
    QSaveFile file(path);
    // In a folder that only lets the existing file be rewritten, write it in place.
    file.setDirectWriteFallback(true);
    // Cleared so that a code left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return fail(errno != 0 ? errno : EACCES, file.errorString());
    if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) {
        // Read before cancelWriting(), whose own system calls could change errno.
        const int code = errno != 0 ? errno : EIO;
        file.cancelWriting();
        return fail(code, file.errorString());
    }
    errno = 0;
    // The new content counts as saved only once this succeeds; an error held back until the data
    // is flushed also shows here.
    if (!file.commit())
        return fail(errno != 0 ? errno : EIO, file.errorString());
    return true;
}

QString trimLineEnds(QString text)
{
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QString applicationFolder()
{
    // applicationDirPath() needs an application object. Without one, the link Linux keeps to the
    // running program is resolved and its last part dropped: "/opt/t/gui" gives "/opt/t".
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QString defaultIniFilePath()
{
    // The environment is read only here, which leaves iniFilePathFor to depend on its arguments
    // and on whether the portable file exists.
    return iniFilePathFor(applicationFolder(), qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath());
}

QString iniFilePathFor(const QString& programFolder, const QString& configHome, const QString& homeFolder)
{
    const QString portable = programFolder + QStringLiteral("/tinctora.ini");
    if (QFileInfo::exists(portable))
        return portable;
    // A relative $XDG_CONFIG_HOME is invalid and ignored.
    const QString configFolder =
        configHome.isEmpty() || QDir::isRelativePath(configHome) ? homeFolder + QStringLiteral("/.config") : configHome;
    // With home "/home/u" and configHome "conf", the result is
    // "/home/u/.config/tinctora/tinctora.ini". The folder need not exist yet, since save() creates
    // it.
    return configFolder + QStringLiteral("/tinctora/tinctora.ini");
}
