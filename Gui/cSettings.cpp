/*
 * Shares one settings object, which reading leaves unchanged and saving reports as stored without
 * writing.
 */
#include "cSettings.h"

cSettings::cSettings() { setDefaults(); }
void cSettings::setDefaults() {}
void cSettings::readFromDisk(SliderStateStore&, QWidget*) {}
bool cSettings::saveToDisk(const SliderStateStore&, QWidget*) { return true; }
cSettings& mySettings()
{
    // Constructed on the first call.
    static cSettings settings;
    return settings;
}
