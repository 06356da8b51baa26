// SPDX-License-Identifier: Apache-2.0
// INI file access and the location of the settings file.
#pragma once

#include <QString>
#include <memory>
#include <optional>

// Longest value a read gives back; longer values are cut.
inline constexpr int kMaxIniValueLength = 8191;

// One INI file in memory. Section and key names match without regard to
// case; saving keeps the order, comments and unknown entries of the loaded
// file, replaces existing values in place and appends new keys at the end of
// their section.
class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Loads path; a missing file gives an empty document and succeeds.
    // On failure returns false with an errno-style code and a description.
    bool load(const QString& path, int* errorCode = nullptr, QString* errorText = nullptr);

    // The stored value, trimmed of blanks, cut at the first NUL, stripped of
    // trailing line ends and cut to kMaxIniValueLength characters; nullopt
    // when the section or key is missing (an empty value gives "").
    std::optional<QString> value(const QString& section, const QString& key) const;

    // Stores a value; line breaks inside it become blanks so that a value can
    // never add lines, sections or keys to the file.
    void setValue(const QString& section, const QString& key, const QString& value);

    // Writes the file atomically, creating its folder when missing.
    bool save(const QString& path, int* errorCode = nullptr, QString* errorText = nullptr) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Drops every trailing carriage return and line feed.
QString trimLineEnds(QString text);

// Folder of the running executable, without a trailing '/'.
QString applicationFolder();

// Where the settings live: tinctora.ini beside the executable when such a file
// is already there (portable use), else $XDG_CONFIG_HOME/tinctora/tinctora.ini
// (~/.config/tinctora/tinctora.ini when the variable is unset or empty).
QString defaultIniFilePath();

// The same choice for a given program folder, $XDG_CONFIG_HOME value and home folder.
QString iniFilePathFor(const QString& programFolder, const QString& configHome, const QString& homeFolder);
