/*
 * Keeps no settings: load and save report success without touching a file or their output
 * arguments, and a lookup finds nothing even after setValue.
 */
#include "Settings.h"

struct IniDocument::Impl {};
IniDocument::IniDocument() : m_impl(std::make_unique<Impl>()) {}
// Defaulted here, after Impl is defined, because unique_ptr needs the complete type to delete it.
IniDocument::~IniDocument() = default;
bool IniDocument::load(const QString&, int*, QString*) { return true; }
std::optional<QString> IniDocument::value(const QString&, const QString&) const { return std::nullopt; }
void IniDocument::setValue(const QString&, const QString&, const QString&) {}
bool IniDocument::save(const QString&, int*, QString*) const { return true; }
QString readIniValue(const QString&, const QString&, const QString&) { return {}; }
QString trimLineEnds(QString text) { return text; }
QString applicationFolder() { return {}; }
QString defaultIniFilePath() { return {}; }
