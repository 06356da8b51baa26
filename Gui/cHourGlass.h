// Busy pointer for the length of a scope: shown when the guard is made,
// taken back on every path out of the scope.
#pragma once

#include <QApplication>
#include <QCursor>

class cHourGlass {
public:
    cHourGlass() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~cHourGlass() { QApplication::restoreOverrideCursor(); }
    cHourGlass(const cHourGlass&) = delete;
    cHourGlass& operator=(const cHourGlass&) = delete;
};
